// gatesim: the exchange's gateway simulated on 127.0.0.1, for tests and demonstrations.
// See gatesim/README.md for the options, the data files and the control commands.

#include "server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set only after the server has started and cleared once run returns, so the signal handler acts
// only on a live server.
gs::Server *gServer = nullptr;

// Handler for SIGINT and SIGTERM. It asks the server to stop, which makes run() return to main.
// Before the pointer is set it does nothing.
void onSignal(int) {
    if (gServer) gServer->stop();
}

// Printed to standard output for --help, and to standard error after an unknown option or an
// option missing its value.
const char *kUsage =
    "usage: gatesim [options]\n"
    "  --data DIR            data directory (catalogue, reference files, users, uploads)\n"
    "  --profile FILE        layout profile (fixzel.ini)\n"
    "  --msg-port N          message service port (default 11188; 0 = any free port)\n"
    "  --file-port N         file service port (default 11288)\n"
    "  --control-port N      control port (default 11388; -1 = none)\n"
    "  --log FILE            append the log to FILE (default: standard error)\n"
    "  --trace               log every FIX message as well\n"
    "  --min-version V       lowest program version accepted at login (default 00410)\n"
    "  --business-date D     business date yyyymmdd of the login answer (default today)\n"
    "  --min-heartbeat N     smallest HeartBtInt a Logon may carry (default 1)\n"
    "  --encryption MODE     any | plain | des: EncryptMethods accepted (default any)\n"
    "  --des-key-file FILE   8-byte DES key of enciphered sessions (default: built-in key)\n"
    "  --senders ID,ID,...   accepted SenderCompIDs of the message service (default: any)\n"
    "  --market-tick MS      one random market event every MS milliseconds (default: off)\n"
    "  --control-secret FILE the control secret's file (default: the log's path with\n"
    "                        .secret for its extension)\n"
    "  --idle-timeout S      close connections that do not log on, send no request or\n"
    "                        present no control secret within S seconds (default 10)\n"
    "  --max-connections N   connections open at once (default 512)\n"
    "  --output-soft-cap KB  pending output that stops reading a connection (default 1024)\n"
    "  --output-hard-cap KB  pending output that drops a connection (default 32768)\n"
    "  --stall-timeout S     drop a connection whose output has not moved for S seconds\n"
    "                        (default 60)\n"
    "  --upload-codes C,C    upload file codes accepted besides the declaration codes\n"
    "  --max-uploads N       unfinished uploads at once (default 4)\n"
    "  --upload-limit KB     one upload (default 16384)\n"
    "  --upload-memory KB    the unfinished uploads together (default 65536)\n"
    "  --upload-store KB     what data/uploads may hold (default 262144; at most 1000 files)\n"
    "  --fd-limit N          lower the open-file limit to N\n"
    "  -h, --help            this text\n"
    "  -v, --version         the program's version\n"
    "Installed (<prefix>/bin/gatesim), the demo data is copied at the first start from\n"
    "<prefix>/share/gatesim/data to $XDG_DATA_HOME/gatesim/data (~/.local/share/gatesim/data),\n"
    "where uploads land; the profile is <prefix>/share/gatesim/fixzel.ini.\n";

// Finds the running executable's directory by reading the /proc/self/exe link. readlink does not
// add a terminator, so its returned length is used. For example, /usr/local/bin/gatesim gives
// /usr/local/bin. When the link cannot be read the result is ".", so the profile and data lookups
// fall back to paths relative to the working directory.
std::string exeDir() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<std::size_t>(n));
    return p.substr(0, p.rfind('/'));
}

// True whenever stat succeeds, so directories count as well as files.
bool exists(const std::string &p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// A whole number min..max.
bool toRange(const char *s, long long min, long long max, long long *out) {
    char *end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    // strtoll stops at the first character that is not a digit. Requiring *end to be the
    // terminator rejects "10x", and the !*s test rejects an empty string, which strtoll would read
    // as 0. With the range 1..86400, "86400" passes and "86401" fails.
    if (!*s || *end || v < min || v > max) return false;
    *out = v;
    return true;
}

// Splits a comma-separated list into a set, dropping empty items and duplicates: "A,,B,A" gives
// {A, B} and an empty string gives an empty set.
std::set<std::string> splitList(const std::string &list) {
    std::set<std::string> out;
    std::size_t p = 0;
    // The <= test lets the item after the last comma be read. When no comma is left, find gives
    // npos and substr takes the rest of the string as the final item.
    while (p <= list.size()) {
        std::size_t c = list.find(',', p);
        std::string id = list.substr(p, c == std::string::npos ? std::string::npos : c - p);
        if (!id.empty()) out.insert(id);
        if (c == std::string::npos) break;
        p = c + 1;
    }
    return out;
}

// $XDG_DATA_HOME/gatesim/data (an absolute XDG_DATA_HOME), else ~/.local/share/gatesim/data;
// copied from the packaged data when missing. Empty on failure, with the reason in *err.
std::string userDataCopy(const std::string &packaged, std::string *err) {
    namespace fs = std::filesystem;
    const char *xdg = std::getenv("XDG_DATA_HOME");
    const char *home = std::getenv("HOME");
    fs::path base;
    // Only absolute values are used: a relative XDG_DATA_HOME falls through to HOME, and a
    // relative HOME ends in the error below.
    if (xdg && xdg[0] == '/')
        base = xdg;
    else if (home && home[0] == '/')
        base = fs::path(home) / ".local/share";
    else {
        *err = "neither XDG_DATA_HOME nor HOME is set: give the data folder with --data";
        return {};
    }
    const fs::path data = base / "gatesim" / "data";
    std::error_code ec;
    // An existing folder is used as it stands; its contents are never compared with or refreshed
    // from the packaged data.
    if (fs::is_directory(data, ec)) return data.string();
    // Copied beside and renamed into place, so an interrupted copy is never taken for the data.
    const fs::path part = base / "gatesim" / "data.part";
    // Removes what an earlier interrupted copy left behind, so the copy starts into an empty
    // folder.
    fs::remove_all(part, ec);
    fs::create_directories(part.parent_path(), ec);
    // Each step runs only while ec is clear, so the first failure skips the rest and is reported
    // below. A copy that fails leaves data.part in place, and the next start removes it.
    if (!ec) fs::copy(packaged, part, fs::copy_options::recursive, ec);
    if (!ec) fs::rename(part, data, ec);
    if (ec) {
        *err = "cannot copy the demo data to " + data.string() + ": " + ec.message();
        return {};
    }
    // Goes to standard error, not to the log, because the server and its log are not set up yet.
    std::fprintf(stderr, "gatesim: the demo data was copied to %s\n", data.c_str());
    return data.string();
}

// Port parser that accepts -1..65535. Only --control-port takes -1 as it is; the message and file
// ports add their own >= 0 test.
bool toInt(const char *s, int *out) {
    char *end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < -1 || v > 65535) return false;
    *out = static_cast<int>(v);
    return true;
}

} // namespace

// Options are read left to right, so a later occurrence of an option overrides an earlier one.
// Every bad value ends the program with status 2 before anything starts.
int main(int argc, char **argv) {
    gs::ServerOptions opt;
    std::string dir = exeDir();
    // Installed layout first (bin/fixzel.ini or share/gatesim/fixzel.ini, share/gatesim/data),
    // then the source tree.
    opt.profilePath = exists(dir + "/fixzel.ini") ? dir + "/fixzel.ini"
                      : exists(dir + "/../share/gatesim/fixzel.ini")
                          ? dir + "/../share/gatesim/fixzel.ini"
                          : GATESIM_DEFAULT_PROFILE;
    // Chosen only if this folder exists. It also decides, further down, whether the program works
    // on a per-user copy.
    const std::string packagedData = dir + "/../share/gatesim/data";
    const bool packaged = exists(packagedData);
    opt.dataDir = packaged ? packagedData : GATESIM_DEFAULT_DATA_DIR;
    // When --data is given, that folder is used as it is, even when it is the packaged one.
    bool dataGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Consumes the next argument by advancing i, so the loop does not read it again as an
        // option. The lambda cannot return from main, so when the option is last it exits with
        // status 2 directly.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "gatesim: %s needs a value\n%s", a.c_str(), kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        bool ok = true;
        // Holds the parsed number for the options checked with toRange; each branch converts it to
        // its own unit.
        long long n = 0;
        if (a == "--data") {
            opt.dataDir = value();
            dataGiven = true;
        } else if (a == "--version" || a == "-v") {
            std::printf("gatesim %s\n", CORVANE_VERSION);
            return 0;
        } else if (a == "--profile")
            opt.profilePath = value();
        else if (a == "--msg-port")
            ok = toInt(value(), &opt.msgPort) && opt.msgPort >= 0;
        else if (a == "--file-port")
            ok = toInt(value(), &opt.filePort) && opt.filePort >= 0;
        else if (a == "--control-port")
            ok = toInt(value(), &opt.ctlPort);
        else if (a == "--log")
            opt.logPath = value();
        else if (a == "--trace")
            opt.trace = true;
        else if (a == "--min-version") {
            opt.business.minVersion = value();
            // Accepts one to five digits: "410" and "00410" both pass, and no padding is added
            // here.
            ok = opt.business.minVersion.size() <= 5 &&
                 opt.business.minVersion.find_first_not_of("0123456789") == std::string::npos &&
                 !opt.business.minVersion.empty();
        } else if (a == "--business-date") {
            opt.business.businessDate = value();
            // Needs exactly eight digits; the value is not checked as a calendar date, so 99999999
            // passes.
            ok = opt.business.businessDate.size() == 8 &&
                 opt.business.businessDate.find_first_not_of("0123456789") == std::string::npos;
        } else if (a == "--min-heartbeat")
            ok = toInt(value(), &opt.acceptor.minHeartBtInt) && opt.acceptor.minHeartBtInt >= 0;
        else if (a == "--encryption") {
            std::string m = value();
            // "any" sets both flags and "plain" or "des" sets one. An unknown mode sets neither
            // and is refused on the next line.
            opt.acceptor.allowPlain = m == "any" || m == "plain";
            opt.acceptor.allowDes = m == "any" || m == "des";
            ok = opt.acceptor.allowPlain || opt.acceptor.allowDes;
        } else if (a == "--des-key-file") {
            // Reads only the first 8 bytes. A longer file is accepted with the rest ignored; a
            // shorter or unreadable one leaves gcount below 8 and is refused.
            std::ifstream in(value(), std::ios::binary);
            char key[9] = {};
            in.read(key, 8);
            ok = in.gcount() == 8;
            opt.acceptor.desKey.assign(key, 8);
        } else if (a == "--senders") {
            opt.acceptor.senders = splitList(value());
        } else if (a == "--control-secret") {
            opt.secretPath = value();
        } else if (a == "--idle-timeout") {
            ok = toRange(value(), 1, 86400, &n);
            // Seconds become milliseconds: the largest value, 86400 s, gives 86,400,000 ms, which
            // fits an int.
            opt.idleTimeoutMs = static_cast<int>(n * 1000);
        } else if (a == "--max-connections") {
            ok = toRange(value(), 1, 1000000, &n);
            opt.maxConnections = static_cast<int>(n);
        } else if (a == "--output-soft-cap") {
            ok = toRange(value(), 1, 1 << 22, &n);
            // Shifting by 10 turns KB into bytes: the default 1024 gives 1,048,576 bytes.
            opt.outputSoftCap = static_cast<std::size_t>(n) << 10;
        } else if (a == "--output-hard-cap") {
            ok = toRange(value(), 1, 1 << 22, &n);
            opt.outputHardCap = static_cast<std::size_t>(n) << 10;
        } else if (a == "--stall-timeout") {
            ok = toRange(value(), 1, 86400, &n);
            opt.stallTimeoutMs = static_cast<int>(n * 1000);
        } else if (a == "--upload-codes") {
            opt.uploadCodes = splitList(value());
        } else if (a == "--max-uploads") {
            ok = toRange(value(), 1, 10000, &n);
            opt.uploads.maxConcurrent = static_cast<int>(n);
        } else if (a == "--upload-limit") {
            ok = toRange(value(), 1, 1 << 22, &n);
            opt.uploads.maxFile = static_cast<std::size_t>(n) << 10;
        } else if (a == "--upload-memory") {
            ok = toRange(value(), 1, 1 << 24, &n);
            opt.uploads.maxHeld = static_cast<std::size_t>(n) << 10;
        } else if (a == "--upload-store") {
            // The store limit allows values up to 2^32 KB, so the shift is done in 64 bits.
            ok = toRange(value(), 1, 1LL << 32, &n);
            opt.uploads.maxStored = static_cast<std::uint64_t>(n) << 10;
        } else if (a == "--fd-limit") {
            // Only the soft limit changes, and it becomes the smaller of N and the hard limit; a
            // larger N is reduced to the hard limit. If getrlimit fails, ok stays true and no
            // limit changes.
            ok = toRange(value(), 16, 1 << 20, &n);
            rlimit rl{};
            if (ok && ::getrlimit(RLIMIT_NOFILE, &rl) == 0) {
                rl.rlim_cur =
                    static_cast<rlim_t>(n) < rl.rlim_max ? static_cast<rlim_t>(n) : rl.rlim_max;
                ok = ::setrlimit(RLIMIT_NOFILE, &rl) == 0;
            }
        } else if (a == "--market-tick") {
            // Parsed here rather than with toInt because the range goes up to 86,400,000 and 0 is
            // valid.
            const char *v = value();
            char *end = nullptr;
            long long ms = std::strtoll(v, &end, 10);
            ok = *v && !*end && ms >= 0 && ms <= 86400000;
            opt.market.tickMs = ms;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "gatesim: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
        // Any value that fails its check ends the program with status 2, the same as an unknown
        // option.
        if (!ok) {
            std::fprintf(stderr, "gatesim: bad value for %s\n", a.c_str());
            return 2;
        }
    }

    // Keeps the drop threshold at or above the threshold that stops reading. For example, a soft
    // cap of 4096 KB with a hard cap of 1024 KB raises the hard cap to 4096 KB.
    if (opt.outputHardCap < opt.outputSoftCap) opt.outputHardCap = opt.outputSoftCap;
    opt.captureStdout = true;
    // The packaged data is read-only to users and the file service writes uploads into the data
    // folder: an installed gatesim works on the user's own copy.
    if (packaged && !dataGiven) {
        std::string err;
        // On failure the program stops rather than falling back to the packaged folder.
        opt.dataDir = userDataCopy(packagedData, &err);
        if (opt.dataDir.empty()) {
            std::fprintf(stderr, "gatesim: %s\n", err.c_str());
            return 1;
        }
    }

    // With SIGPIPE ignored, a write to a peer that has closed its side fails with EPIPE instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    gs::Server server(opt);
    std::string err;
    if (!server.start(&err)) {
        std::fprintf(stderr, "gatesim: %s\n", err.c_str());
        return 1;
    }
    // The handlers are installed only after start succeeds, so an interrupt during start keeps the
    // default action and ends the process.
    gServer = &server;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    gs::Ports p = server.ports();
    // The control secret's file follows the ports (scripts read the ports with a pattern that
    // ignores it).
    std::string ready = "gatesim ready message=" + std::to_string(p.msg) +
                        " file=" + std::to_string(p.file) + " control=" + std::to_string(p.ctl) +
                        (server.secretPath().empty() ? "" : " secret=" + server.secretPath()) +
                        "\n";
    // The ready line goes to readyFd, for example "gatesim ready message=11188 file=11288
    // control=11388". If the write fails, the program exits with 1 without running.
    if (::write(server.readyFd(), ready.data(), ready.size()) < 0) return 1;
    // A descriptor other than standard output is closed after the line, so a reader waiting on it
    // sees end of file.
    if (server.readyFd() != 1) ::close(server.readyFd());
    // Blocks until stop() is called, which here happens from the signal handler.
    server.run();
    gServer = nullptr;
    return 0;
}
