// A session manager reduced to what a test of the session's end needs: it
// listens where SESSION_MANAGER says (printed first, as "listening ADDRESS"),
// takes one client, and on a line from stdin asks it to save itself before a
// log-off ("shutdown any", "shutdown none": the interaction it allows),
// then "die". It grants every request to interact, and prints what the client
// answers, one line each: "registered", "interact-request", "interact-done
// cancel=0|1", "save-done success=0|1", "closed".
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {
// This is the one client that commands from stdin go to. It is set when a connection starts the
// session protocol and cleared when that connection closes, so a command given with no client
// prints "no-client".
SmsConn client = nullptr;
// These are the accepted ICE connections that main polls for messages; each close path removes its
// connection here, so the poll list stops watching it.
std::vector<IceConn> connections;

// Each line is flushed at once because the test reads this output through a pipe while the process
// keeps running.
void say(const char *what)
{
    std::printf("%s\n", what);
    std::fflush(stdout);
}

Status registerClient(SmsConn conn, SmPointer, char *previousId)
{
    // A client resuming an earlier session keeps its old id; a new one gets a generated id.
    char *id = previousId ? previousId : SmsGenerateClientID(conn);
    SmsRegisterClientReply(conn, id);
    say("registered");
    return 1;
}
void interactRequest(SmsConn conn, SmPointer, int)
{
    say("interact-request");
    // Every request to interact is granted at once.
    SmsInteract(conn);
}
void interactDone(SmsConn, SmPointer, Bool cancel)
{
    std::printf("interact-done cancel=%d\n", cancel ? 1 : 0);
    std::fflush(stdout);
}
// A save the client asks for itself is accepted and ignored: saves start only from the commands on
// stdin.
void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool)
{
}
void saveYourselfPhase2Request(SmsConn conn, SmPointer)
{
    // Phase 2 is granted at once, since no other client has to finish phase 1 first.
    SmsSaveYourselfPhase2(conn);
}
void saveYourselfDone(SmsConn, SmPointer, Bool success)
{
    std::printf("save-done success=%d\n", success ? 1 : 0);
    std::fflush(stdout);
}
// The SM connection is cleaned up before the ICE connection it ran on is closed, and that ICE
// connection is fetched before the clean-up. Shutdown negotiation is turned off so the close does
// not wait on the client.
void closeConnection(SmsConn conn, SmPointer, int count, char **reasons)
{
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(conn);
    SmsCleanUp(conn);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    // Removing it here keeps main from polling a connection that is already closed.
    std::erase(connections, ice);
    client = nullptr;
    say("closed");
}
// Properties are freed without being kept, which is why getProperties always reports none.
void setProperties(SmsConn, SmPointer, int count, SmProp **props)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(props[i]);
    std::free(props);
}
void deleteProperties(SmsConn, SmPointer, int count, char **names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}
void getProperties(SmsConn conn, SmPointer)
{
    SmsReturnProperties(conn, 0, nullptr);
}

// This is called for each client that opens the SM protocol; a later client replaces the earlier
// one as the target of commands.
Status newClient(SmsConn conn, SmPointer, unsigned long *mask, SmsCallbacks *callbacks, char **)
{
    client = conn;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
        | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
        | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
        | SmsGetPropertiesProcMask;
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = interactDone;
    callbacks->save_yourself_request.callback = saveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    return 1;
}

// Connections are accepted from any host, both through SmsInitialize and on each listener.
Bool anyHost(char *)
{
    return True;
}
// It replaces the default ICE I/O error handler, which ends the process; a lost client then shows
// up as IceProcessMessagesIOError in main instead.
void noIOError(IceConn)
{
}
} // namespace

int main()
{
    char error[256];
    // SmsInitialize registers the SM protocol with ICE before any listening starts, so connections
    // accepted later can negotiate it.
    if (!SmsInitialize("minism", "1.0", newClient, nullptr, anyHost, sizeof error, error)) {
        std::fprintf(stderr, "minism: %s\n", error);
        return 1;
    }
    IceSetIOErrorHandler(noIOError);
    int count = 0;
    IceListenObj *listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "minism: %s\n", error);
        return 1;
    }
    for (int i = 0; i < count; ++i)
        IceSetHostBasedAuthProc(listeners[i], anyHost);
    // The network id list is the form SESSION_MANAGER takes, so the test can hand it to the client
    // from the printed line.
    char *address = IceComposeNetworkIdList(count, listeners);
    std::printf("listening %s\n", address);
    std::fflush(stdout);

    for (;;) {
        // The poll list is laid out as stdin at index 0, the listeners at 1 to count, then one
        // entry per connection; the loops below index it by that layout.
        std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
        for (int i = 0; i < count; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        for (IceConn c : connections)
            fds.push_back({IceConnectionNumber(c), POLLIN, 0});
        // A failed poll, for example one interrupted by a signal, is simply retried.
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents) {
            char line[64];
            // At the end of stdin the program exits.
            if (!std::fgets(line, sizeof line, stdin))
                return 0;
            const std::string command(line, std::strcspn(line, "\n"));
            // Each shutdown command asks for both global and local state as part of a shutdown,
            // not fast, with the interaction style named by the command.
            if (!client)
                say("no-client");
            else if (command == "shutdown any")
                SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleAny, False);
            else if (command == "shutdown none")
                SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleNone, False);
            else if (command == "cancel")
                SmsShutdownCancelled(client);
            else if (command == "die")
                SmsDie(client);
        }
        for (int i = 0; i < count; ++i) {
            if (!fds[1 + i].revents)
                continue;
            IceAcceptStatus status;
            IceConn c = IceAcceptConnection(listeners[i], &status);
            if (!c)
                continue;
            IceConnectStatus state;
            // This handles the new connection's set-up messages until ICE has accepted or refused
            // it.
            while ((state = IceConnectionStatus(c)) == IceConnectPending)
                IceProcessMessages(c, nullptr, nullptr);
            if (state == IceConnectAccepted)
                connections.push_back(c);
            else
                IceCloseConnection(c);
        }
        // The loop runs over a copy because closing a connection erases it from connections.
        const std::vector<IceConn> open = connections;
        for (size_t i = 0; i < open.size(); ++i) {
            if (!fds[1 + count + i].revents)
                continue;
            // An I/O error means the client went away without a close message, so it is torn down
            // here the same way closeConnection does.
            if (IceProcessMessages(open[i], nullptr, nullptr) == IceProcessMessagesIOError) {
                if (client && SmsGetIceConnection(client) == open[i]) {
                    SmsCleanUp(client);
                    client = nullptr;
                    say("closed");
                }
                IceSetShutdownNegotiation(open[i], False);
                IceCloseConnection(open[i]);
                std::erase(connections, open[i]);
            }
        }
    }
}
