// options.cpp: korvalin-pc's command line.
#include "options.h"

#include <climits>
#include <cstring>
#include <unistd.h>

namespace monitor {
namespace {

const char* const Usage =
    "usage: korvalin-pc [OPTIONS] [PROGRAM [ARGS...]]\n"
    "Runs PROGRAM (default: the KORVALIN beside korvalin-pc) on a virtual VGA PC.\n"
    "\n"
    "  --display auto|window|none  where to show the screen (default auto: a window\n"
    "                              when a display is reachable, else nothing)\n"
    "  --frames DIR                run in virtual time and write every frame as\n"
    "                              DIR/000000.png, DIR/000001.png, ...\n"
    "  --virtual-time              run in virtual time, as fast as possible\n"
    "  --help, --version\n";

std::string beside_self(const char* name) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return name;
    self[n] = 0;
    return std::string(self, strrchr(self, '/') + 1) + name;
}

}  // namespace

bool parse_options(int argc, char** argv, Options* out, std::string* error, bool* exit_now) {
    *exit_now = false;
    int i = 1;
    auto value = [&](const char* opt, std::string* v) {
        if (i + 1 >= argc) {
            *error = std::string("korvalin-pc: ") + opt + " needs a value";
            return false;
        }
        *v = argv[++i];
        return true;
    };
    for (; i < argc; ++i) {
        std::string a = argv[i];
        std::string v;
        if (a == "--") {
            ++i;
            break;
        } else if (a == "--help" || a == "-h") {
            *error = Usage;
            *exit_now = true;
            return true;
        } else if (a == "--version") {
            *error = "korvalin-pc " KORVALIN_VERSION "\n";
            *exit_now = true;
            return true;
        } else if (a == "--display") {
            if (!value("--display", &v)) return false;
            if (v == "auto") out->display = DisplayKind::automatic;
            else if (v == "window") out->display = DisplayKind::window;
            else if (v == "none") out->display = DisplayKind::none;
            else {
                *error = "korvalin-pc: --display takes auto, window or none, not '" + v + "'";
                return false;
            }
        } else if (a == "--frames") {
            if (!value("--frames", &out->frames_dir)) return false;
            if (out->frames_dir.empty()) {
                *error = "korvalin-pc: --frames needs a directory";
                return false;
            }
            out->virtual_time = true;
        } else if (a == "--virtual-time") {
            out->virtual_time = true;
        } else if (a.size() > 1 && a[0] == '-') {
            *error = "korvalin-pc: unknown option '" + a + "' (try --help)";
            return false;
        } else {
            break;
        }
    }
    if (i < argc) {
        out->program = argv[i++];
        for (; i < argc; ++i) out->args.push_back(argv[i]);
    } else {
        out->program = beside_self("KORVALIN");
    }
    return true;
}

}  // namespace monitor
