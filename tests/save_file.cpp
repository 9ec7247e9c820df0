// Helper of tst_textfile: saves a fixed new text over FILE the way the
// editor saves. With "stall", it stops after the first block has been
// written, says "stalled" and waits to be killed.
//   save_file FILE [stall]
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
    const QByteArray text = QByteArray("new line\r\n").repeated(1000);
    const qsizetype block = 4096;
    const Status saved
        = FileSystem::replaceKeepingWhatItWas(QFile::decodeName(argv[1]), [&](const FileSystem::ByteSink &sink) {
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
          });
    std::puts(saved.ok() ? "saved" : qPrintable(saved.error()));
    return 0;
}
