// Helper of tst_textfile: saves a new text over FILE the way the editor
// saves. With "stall", the text is a fixed one and it stops after the first
// block has been written, says "stalled" and waits to be killed. With "-",
// the text is what comes on its standard input, and it says "wrote N" once
// the first N bytes are handed to the save: a test holds it at any point by
// writing no more.
//   save_file FILE [stall | -]
#include "files/textfile.h"

#include <QByteArray>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    const bool stall = argc > 2 && std::strcmp(argv[2], "stall") == 0;
    const bool piped = argc > 2 && std::strcmp(argv[2], "-") == 0;
    const QByteArray text = QByteArray("new line\r\n").repeated(1000);
    const qsizetype block = 4096;
    const FileSystem::ByteSource fixed = [&](const FileSystem::ByteSink &sink) {
        for (qsizetype at = 0; at < text.size(); at += block) {
            if (!sink(text.constData() + at, std::min(block, text.size() - at)))
                return false;
            if (stall) {
                std::puts("stalled");
                std::fflush(stdout);
                for (;;)
                    ::pause();
            }
        }
        return true;
    };
    const FileSystem::ByteSource fromInput = [&](const FileSystem::ByteSink &sink) {
        char piece[65536];
        long long handed = 0;
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, piece, sizeof piece);
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            if (!sink(piece, n))
                return false;
            handed += n;
            std::printf("wrote %lld\n", handed);
            std::fflush(stdout);
        }
    };
    const Status saved = FileSystem::replaceKeepingWhatItWas(QFile::decodeName(argv[1]), piped ? fromInput : fixed);
    std::puts(saved.ok() ? "saved" : qPrintable(saved.error()));
    return 0;
}
