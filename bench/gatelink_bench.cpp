// Codec benchmarks: gatelink's packer and reader against the comparison engine doing the same
// work in the same run, and the record conversions of a 200-byte record.
//
// Per message: pack = FixAllocMsg + FixHdrSet(35) + 12 x FixBdyAdd + FixPackMsg + FixFreeMsg;
// read = FixAllocMsg + FixParseMsg + FixMsgGet until 0 + FixFreeMsg. The comparison builds the
// same header and 12 fields and serialises, then constructs a message from the same text and
// visits every field. A summary with the ratios is printed after the runs.
#include "cobconv.h"
#include "fixmsg.h"
#include "fixproto.h"
#include "prof.h"
#include "quickfix_work.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Times gatelink packing and reading a 12-field message against the qfwork calls doing the same
// work, and times cob2Fix and fix2Cob on a 200-byte record. A custom reporter keeps each
// benchmark's CPU time per message, and main prints a summary of ratios and goals after all runs.
// Packing, the sample message for the read benchmarks and the conversion channel all share the one
// session context from engine(). The Conversion fixture builds a profile from generated text and a
// record from kValues the first time a conversion benchmark runs.
const char *const kValues[12] = {"03",         "0801",   "00000001",   "102030",
                                 "0000",       "N00001", "2330  ",     "0012.50",
                                 "0000010000", "B",      "ABCDEFGHIJ", "0123456789"};

// Holds the session context used for every pack: its marker is set to gl::kFixsMarker, the sender
// and target ids are filled in, and the outgoing sequence number starts at 1.
struct Engine {
    gl::fixs_t ctx;
    Engine() {
        ctx.marker = gl::kFixsMarker;
        std::strcpy(ctx.senderCompId, "BROKER01");
        std::strcpy(ctx.targetCompId, "mirelMsgSvr");
        ctx.outSeqNum = 1;
    }
};

// A function-local static, so the context is built on the first call and shared by the pack
// benchmark, sampleMessage and the conversion channel.
Engine &engine() {
    static Engine e;
    return e;
}

// Returns FixPackMsg's result, which the callers treat as a byte count when positive. Tag 35 is
// set with length 4, and the body tags run from 9001 to 9012, one per kValues entry.
int packOne(char *out, int outSize) {
    gl::fixmsg_t msg;
    gl::FixAllocMsg(&msg);
    gl::FixHdrSet(&msg, 35, 4, "UP01");
    for (int i = 0; i < 12; ++i)
        gl::FixBdyAdd(&msg, 9001 + i, static_cast<int>(std::strlen(kValues[i])), kValues[i]);
    int n = gl::FixPackMsg(&engine().ctx, &msg, out, outSize);
    // The message is freed on each call, so every timed iteration includes a full allocation and
    // release.
    gl::FixFreeMsg(&msg);
    return n;
}

std::string sampleMessage() {
    char out[2048];
    int n = packOne(out, sizeof out);
    // A zero or negative result gives an empty string, so a failed pack never copies unwritten
    // bytes from out.
    return std::string(out, static_cast<std::size_t>(n > 0 ? n : 0));
}

void BM_Pack_gatelink(benchmark::State &state) {
    char out[2048];
    for (auto _ : state) {
        int n = packOne(out, sizeof out);
        benchmark::DoNotOptimize(n);
        // ClobberMemory makes the writes into out count as observed, so the packing cannot be
        // dropped as dead stores.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Pack_gatelink);

void BM_Pack_quickfix(benchmark::State &state) {
    // seq rises on each iteration, so every comparison message gets a new sequence number.
    int seq = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(qfwork::buildAndSerialize(seq++));
}
BENCHMARK(BM_Pack_quickfix);

void BM_Read_gatelink(benchmark::State &state) {
    // The text is packed once, before the loop, so only allocation, parsing, field reads and
    // freeing are timed.
    const std::string wire = sampleMessage();
    char buf[2048];
    for (auto _ : state) {
        gl::fixmsg_t msg;
        gl::FixAllocMsg(&msg);
        gl::FixParseMsg(&msg, nullptr, static_cast<int>(wire.size()), wire.data());
        int tag = 0, bin = 0, n = 0;
        std::size_t bytes = 0;
        // Fields are read until FixMsgGet returns zero or less; summing the returned counts into
        // bytes keeps the loop from being optimised away.
        while ((n = gl::FixMsgGet(&msg, &tag, sizeof buf, buf, &bin)) > 0)
            bytes += static_cast<std::size_t>(n);
        gl::FixFreeMsg(&msg);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_Read_gatelink);

void BM_Read_quickfix(benchmark::State &state) {
    const std::string wire = sampleMessage();
    for (auto _ : state)
        benchmark::DoNotOptimize(qfwork::parseAndIterate(wire.data(), wire.size()));
}
BENCHMARK(BM_Read_quickfix);

// A 200-byte record of 20 ten-byte columns on the message channel.
struct Conversion {
    gl::pfProfile *profile = nullptr;
    gl::cobChannel ch;
    const gl::ZelConvEntry *row = nullptr;
    std::string record;
    Conversion() {
        std::string names, offsets;
        for (int i = 0; i < 20; ++i) {
            // names ends up as "9001,...,9020" and offsets as "0-9,10-19,...,190-199", so column i
            // covers bytes i*10 to i*10+9, with no comma after the last entry.
            names += std::to_string(9001 + i) + (i < 19 ? "," : "");
            offsets +=
                std::to_string(i * 10) + "-" + std::to_string(i * 10 + 9) + (i < 19 ? "," : "");
        }
        // The profile text is one section, [P01], with a colName key and a cobOffset key, each a
        // line of its own.
        const std::string text = "[P01]\ncolName=" + names + "\ncobOffset=" + offsets + "\n";
        gl::pfParse(text.data(), text.size(), &profile);
        ch.profile = profile;
        ch.ctx = &engine().ctx;
        row = gl::getZelConvEntry(false, "0801", nullptr);
        for (int i = 0; i < 20; ++i) {
            char col[16];
            // "%-10.10s" left-justifies, pads and truncates to exactly 10 bytes, so "B" becomes
            // "B" followed by nine spaces. Columns 12 to 19 reuse kValues 0 to 7 through i % 12,
            // and 20 columns give a 200-byte record.
            std::snprintf(col, sizeof col, "%-10.10s", kValues[i % 12]);
            record += col;
        }
    }
    // The fixture is a function-local static, so the profile is freed at program exit.
    ~Conversion() { gl::pfFree(profile); }
};

Conversion &conversion() {
    static Conversion c;
    return c;
}

void BM_Cob2Fix_200_byte_record(benchmark::State &state) {
    // Getting the fixture before the loop keeps its one-time construction out of the timed
    // iterations.
    Conversion &c = conversion();
    char out[2048];
    for (auto _ : state) {
        int n = gl::cob2Fix(&c.ch, c.row, static_cast<int>(c.record.size()), c.record.data(),
                            sizeof out, out);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Cob2Fix_200_byte_record);

void BM_Fix2Cob_200_byte_record(benchmark::State &state) {
    Conversion &c = conversion();
    char fix[2048];
    // The text to convert back is produced once by cob2Fix. If that fails, the run is flagged as
    // an error, the reporter skips it, and the summary shows 0 and "(not met)".
    int len = gl::cob2Fix(&c.ch, c.row, static_cast<int>(c.record.size()), c.record.data(),
                          sizeof fix, fix);
    if (len <= 0) {
        state.SkipWithError("cob2Fix failed");
        return;
    }
    char rec[2048];
    for (auto _ : state) {
        int n = gl::fix2Cob(&c.ch, c.row, len, fix, sizeof rec, rec);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Fix2Cob_200_byte_record);

// Console output as usual, plus the time per message of every run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    // CPU time per message: the machine is shared, and both sides run on one thread. With
    // repetitions the median is kept.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &r : runs) {
            if (r.error_occurred) continue;
            const std::string key = r.run_name.function_name;
            // Converts the adjusted CPU time from the run's own unit into nanoseconds: 1.5 in
            // microseconds gives 1.5 * 1e9 / 1e6 = 1500 ns.
            const double ns = r.GetAdjustedCPUTime() *
                              benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                              benchmark::GetTimeUnitMultiplier(r.time_unit);
            // Once a median aggregate has been stored for a function, its later per-iteration runs
            // no longer overwrite it. Without repetitions, the last iteration run's time stands.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                ns_[key] = ns;
                median_[key] = true;
            } else if (r.run_type == Run::RT_Iteration && !median_[key]) {
                ns_[key] = ns;
            }
        }
        // The console output is still printed by the base class after the times are recorded.
        ConsoleReporter::ReportRuns(runs);
    }
    void summary() const {
        // A benchmark that never reported, or only reported errors, reads as 0.0, which the
        // summary prints as not met.
        auto get = [&](const char *name) {
            auto it = ns_.find(name);
            return it == ns_.end() ? 0.0 : it->second;
        };
        std::printf("\nCPU time per message (ns)   gatelink   quickfix   ratio   goal\n");
        for (const char *what : {"Pack", "Read"}) {
            double ours = get((std::string("BM_") + what + "_gatelink").c_str());
            double theirs = get((std::string("BM_") + what + "_quickfix").c_str());
            // The ratio is comparison time over gatelink time, so higher means gatelink is faster:
            // 800 ns against 100 ns gives 8.00x, which meets the goal. A gatelink time of 0 gives
            // a ratio of 0.
            double r = ours > 0 ? theirs / ours : 0.0;
            std::printf("%-27s %9.1f  %9.1f  %5.2fx  >= 8x%s\n", what, ours, theirs, r,
                        r >= 8.0 ? "" : "  (not met)");
        }
        for (const char *what : {"cob2Fix", "fix2Cob"}) {
            double ns = get(
                (std::string("BM_") + (what[0] == 'c' ? "Cob2Fix" : "Fix2Cob") + "_200_byte_record")
                    .c_str());
            // The goal counts as met only when a time was recorded and it is under 400 ns.
            std::printf("%-27s %9.1f                     < 400 ns%s\n",
                        (std::string(what) + " 200-byte record").c_str(), ns,
                        ns > 0 && ns < 400 ? "" : "  (not met)");
        }
    }

  private:
    // Nanoseconds per message, keyed by the benchmark function name without arguments.
    std::map<std::string, double> ns_;
    // Marks the functions whose stored time is a median, so that iteration runs leave it alone.
    std::map<std::string, bool> median_;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Stops with status 1 before any run if arguments were left that the library did not
    // recognise.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Printed after every run has finished, so all the times are available.
    reporter.summary();
    benchmark::Shutdown();
    return 0;
}
