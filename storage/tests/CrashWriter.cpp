// Rewrites the file named by its argument with the two crash-test versions in turn,
// starting with the second, composing each with the String operators, until it is
// killed. After each complete rewrite it writes "wrote once\n" to its standard output.

#include "storage/FormatableTextFile.h"
#include "storage/tests/CrashWriterText.h"

#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace Orvex;
    if (argc != 2)
        return 2;
    const String path = FromUTF8(argv[1]);
    const String leads[2] = { FromUTF8(Testing::kCrashTestLead[0]), FromUTF8(Testing::kCrashTestLead[1]) };
    const String tail = FromUTF8(Testing::kCrashTestTail);
    for (unsigned long round = 1;; ++round) {
        const int which = static_cast<int>(round % 2);
        FormatableTextFile file(path);
        ErrorInfo* error = file.Open(false);
        if (!error) {
            // Megabytes grown 60000 characters at a time would be copied over and over.
            file.SetBufferIncrementSize(1 << 23);
            for (int i = 0; i < Testing::kCrashTestLines[which]; ++i)
                file << leads[which] << i << tail;
            error = file.FlushFile(false, BaseFile::kUTF8);
            error = SafeConcat(error, file.Close());
        }
        if (error) {
            delete error;
            return 1;
        }
        static constexpr char kMessage[] = "wrote once\n";
        if (::write(STDOUT_FILENO, kMessage, sizeof(kMessage) - 1) < 0)
            return 1;
    }
}
