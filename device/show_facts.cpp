// show_facts: the show's numbers for scripts and tests, from the one table.
//   show_facts              the timeline: each span's frames, time and program
//   show_facts parts        how many parts the show has
//   show_facts frames       how many frames the whole show plays
//   show_facts files        the parts' file names, one a line, in order
//   show_facts when WHEN [PROGRAM]
//                           the frame WHEN means in a run of PROGRAM
//                           (default: the show), or why it is refused
#include <cstdio>
#include <cstring>
#include <string>

#include "when.h"

namespace {

int usage() {
    fputs("usage: show_facts [parts | frames | files | when WHEN [PROGRAM]]\n", stderr);
    return 2;
}

void print_timeline() {
    printf("%-8s %-8s %-7s %-7s %s\n", "first", "last", "frames", "time", "program");
    for (const show::Span& s : show::ShowTimeline.spans)
        printf("%-8u %-8u %-7u %-7s %s%s\n", s.first, s.last, s.frames(), show::clock_text(s.first).c_str(),
               show::title(s.program).c_str(), s.program == show::Launcher ? " (pause)" : "");
}

}  // namespace

int main(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "";
    if (argc == 1) print_timeline();
    else if (what == "parts" && argc == 2) printf("%u\n", show::PartCount);
    else if (what == "frames" && argc == 2) printf("%u\n", show::ShowFrames);
    else if (what == "files" && argc == 2)
        for (uint32_t p = 1; p <= show::PartCount; ++p) printf("%s\n", show::Programs[p].file);
    else if (what == "when" && (argc == 3 || argc == 4)) {
        int32_t run = argc == 4 ? show::program_of_file(argv[3]) : int32_t(show::Launcher);
        uint32_t frame = 0;
        std::string reason;
        if (!show::parse_when(argv[2], run, show::Edge::start, &frame, &reason)) {
            fprintf(stderr, "show_facts: %s: %s\n", argv[2], reason.c_str());
            return 2;
        }
        printf("%u\n", frame);
    } else return usage();
    return 0;
}
