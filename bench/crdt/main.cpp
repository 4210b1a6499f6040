// vantu-crdt-bench TRACE [EXPECTED_STATE_JSON]
// Replays an editing trace as local edits on one text (one transaction per patch) and prints
//   b4 apply_ms=<median of 5> doc_bytes=<encoded state> text_len=<final length> peak_kib=<peak RSS>
// With the recorded final-state file it also checks the full state and the update stream bytes.

#include "Crdt.h"
#include "Sha256.h"
#include "TraceFile.h"

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

using namespace vantu;

namespace {

constexpr int RUNS = 5;

void applyPatch(crdt::Doc &doc, crdt::Text &text, const bench::Trace &trace, const bench::TracePatch &p)
{
    const std::u16string_view ins(trace.inserted.data() + p.insOffset, p.insLength);
    if (p.del > 0 && !ins.empty()) {
        doc.transact([&] {
            text.remove(p.pos, p.del);
            text.insert(p.pos, ins);
        });
    } else if (p.del > 0) {
        text.remove(p.pos, p.del);
    } else {
        text.insert(p.pos, ins);
    }
}

// CPU time as well as wall time: the bench machine is shared and often busy.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Heap bytes in use, to tell the document's own size apart from the loaded trace.
size_t heapInUse()
{
    return mallinfo2().uordblks;
}

long peakKib()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Pulls one string field out of the recorded JSON without parsing all of it.
std::string jsonField(const std::string &json, const std::string &key, size_t from = 0)
{
    const std::string needle = "\"" + key + "\":";
    size_t at = json.find(needle, from);
    if (at == std::string::npos)
        return {};
    at = json.find('"', at + needle.size());
    const size_t end = json.find('"', at + 1);
    return json.substr(at + 1, end - at - 1);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TRACE [EXPECTED_STATE_JSON]\n", argv[0]);
        return 2;
    }
    auto trace = bench::loadTrace(argv[1]);
    if (!trace) {
        std::fprintf(stderr, "cannot load the trace %s\n", argv[1]);
        return 1;
    }

    std::vector<double> times;
    std::vector<double> cpuTimes;
    size_t docHeap = 0;
    crdt::Bytes state;
    uint64_t textLen = 0;
    for (int run = 0; run < RUNS; ++run) {
        const size_t heapBefore = heapInUse();
        crdt::Doc doc(1);
        auto text = doc.getText("content");
        const double c0 = cpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto &p : trace->patches)
            applyPatch(doc, text, *trace, p);
        const auto t1 = std::chrono::steady_clock::now();
        cpuTimes.push_back(cpuMs() - c0);
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        if (text.toU16String() != trace->endContent) {
            std::fprintf(stderr, "run %d: the final text differs from endContent\n", run + 1);
            return 1;
        }
        if (run == 0) {
            docHeap = heapInUse() - heapBefore;
            state = doc.encodeStateAsUpdate();
            textLen = text.length();
        }
    }
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    std::printf("b4 apply_ms=%.1f doc_bytes=%zu text_len=%llu peak_kib=%ld\n", times[RUNS / 2], state.size(),
                (unsigned long long)textLen, peakKib());
    std::printf("b4 apply_cpu_ms=%.1f doc_heap_kib=%zu\n", cpuTimes[RUNS / 2], docHeap / 1024);

    // One more run with an update observer, as a provider has: per-edit update bytes included.
    crdt::Doc doc(1);
    auto text = doc.getText("content");
    bench::Sha256 sha;
    uint64_t updates = 0, updateBytes = 0;
    doc.observeUpdates([&](const crdt::Bytes &u, const void *) {
        sha.update(u.data(), u.size());
        ++updates;
        updateBytes += u.size();
    });
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto &p : trace->patches)
        applyPatch(doc, text, *trace, p);
    const double withUpdatesMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const std::string streamSha = sha.hexDigest();
    const auto l0 = std::chrono::steady_clock::now();
    crdt::Doc loaded(2);
    if (!loaded.applyUpdate(state).ok())
        return 1;
    const double loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - l0).count();
    std::printf("b4 with_updates_ms=%.1f updates=%llu update_bytes=%llu load_ms=%.1f\n", withUpdatesMs,
                (unsigned long long)updates, (unsigned long long)updateBytes, loadMs);

    if (argc >= 3) {
        auto expected = bench::readMaybeGzip(argv[2]);
        if (!expected) {
            std::fprintf(stderr, "cannot read %s\n", argv[2]);
            return 1;
        }
        const std::string wantState = jsonField(*expected, "hex", expected->find("\"full_update_v1\""));
        const std::string wantStream = jsonField(*expected, "sha256_of_concatenation");
        const bool stateOk = crdt::toHex(state) == wantState;
        const bool streamOk = streamSha == wantStream;
        std::printf("b4 full_state_identical=%s update_stream_identical=%s\n", stateOk ? "yes" : "no",
                    streamOk ? "yes" : "no");
        if (!stateOk || !streamOk)
            return 1;
    }
    return 0;
}
