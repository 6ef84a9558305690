// profilegen: writes or checks the layout profile's message channel sections from the record
// layouts every terminal program registers.
//   profilegen --write FILE   writes the profile to FILE
//   profilegen --check FILE   exit status 0 when FILE is current, 1 (and a hint) when it is not
#include "shell/profiletext.h"
#include "shell/records.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: profilegen --write|--check FILE\n");
        return 2;
    }
    const std::string mode = argv[1], path = argv[2];
    for (const std::string &fault : CheckFieldTables())
        std::fprintf(stderr, "profilegen: %s\n", fault.c_str());
    if (!CheckFieldTables().empty()) return 2;
    const std::string text = ProfileText();
    if (mode == "--check") {
        if (ProfileIsCurrent(path, text)) return 0;
        std::fprintf(stderr,
                     "profilegen: %s is not current; regenerate it with: cmake --build <build "
                     "dir> --target profile\n",
                     path.c_str());
        return 1;
    }
    if (mode != "--write") {
        std::fprintf(stderr, "usage: profilegen --write|--check FILE\n");
        return 2;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
        std::fprintf(stderr, "profilegen: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
