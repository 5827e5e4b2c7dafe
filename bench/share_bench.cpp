/*
 * Measures how fast a share index is filled from a directory tree and how fast keyword queries run
 * against a full one. The scan benchmark and its find(1) reference walk the same generated tree,
 * so their files/s can be set side by side; the query benchmark uses a separate index filled in
 * memory. Both data sets are built on first use, ahead of the timed loop, and then kept for the
 * rest of the process. Their random generators have fixed seeds, so names repeat from run to run.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/clock.h"
#include "overlay/hit_list.h"
#include "share/search_matching.h"
#include "share/share_index.h"

extern char** environ;

namespace skarvion {
namespace {

constexpr int kDirectories = 1000;
constexpr int kFilesPerDirectory = 100;
constexpr int kFiles = kDirectories * kFilesPerDirectory;

const char* const kWords[] = {
    "love",  "night", "blue",   "rain",  "slow",  "river", "dance",   "fire",   "heart",  "road",
    "light", "dream", "summer", "stone", "city",  "wind",  "gold",    "shadow", "ocean",  "sky",
    "home",  "angel", "storm",  "moon",  "train", "ghost", "glass",   "silver", "winter", "song",
    "red",   "black", "wild",   "empty", "lost",  "time",  "morning", "sun",    "echo",   "dust",
};
constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// "<word> <word>": artist, album and title names drawn from one small vocabulary, so that a
// keyword matches a few percent of the records, as common words do in a real collection.
std::string words(std::mt19937& random, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += kWords[random() % kWordCount];
    }
    return text;
}

// 1000 directories of 100 small files each, written once per run and removed at exit.
class GeneratedTree {
public:
    GeneratedTree() {
        // mkdtemp overwrites the six X's in place, so it needs a writable string, and the real
        // path can be taken from it only after the call.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "skarvion-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        std::mt19937 random(6346);
        const std::string content(512, 'x');
        for (int d = 0; d < kDirectories; ++d) {
            // The leading number keeps names unique when the random words repeat; a second
            // directory of the same name would make mkdir fail and abort the run.
            const std::string directory = root_ + "/" + std::to_string(d) + " " + words(random, 2);
            if (mkdir(directory.c_str(), 0755) != 0) std::abort();
            for (int f = 0; f < kFilesPerDirectory; ++f) {
                const std::string file =
                    directory + "/" + std::to_string(f) + " " + words(random, 3) + ".mp3";
                const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0) std::abort();
                // Sizes run from 0 to 504 bytes in steps of 8 and then start over: file 63 gets
                // 504, file 64 gets 0. They must stay within the 512 bytes of content.
                const size_t size = static_cast<size_t>(f % 64) * 8;
                if (write(fd, content.data(), size) != static_cast<ssize_t>(size)) std::abort();
                close(fd);
            }
        }
    }
    ~GeneratedTree() {
        // With an error code, a failed removal is not thrown out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

const GeneratedTree& tree() {
    static const GeneratedTree generated;
    return generated;
}

void BM_ScanTree(benchmark::State& state) {
    const std::string& root = tree().root();
    SystemClock clock;
    int32_t files = 0;
    for (auto _ : state) {
        // A new index for each iteration, so that no pass profits from what an earlier one found.
        ShareIndex index(root, "mp3;wav", clock);
        // The body is empty because the condition does the work: the scan advances a step per call
        // until -1 ends it.
        while (index.scanStep(50) != -1) {
        }
        files = index.fileCount();
    }
    if (files != kFiles) state.SkipWithError("the scan missed files");
    state.SetItemsProcessed(state.iterations() * files);
    state.SetLabel("files/s");
}
BENCHMARK(BM_ScanTree)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The same tree through find(1), which lists and stats every file but opens none: the floor
// that a walk of this file system can be compared with.
void BM_FindSameTree(benchmark::State& state) {
    const std::string root = tree().root();
    // These strings own the bytes that argv points into, so they must stay unchanged until the
    // last spawn.
    std::vector<std::string> words{"find", root, "-type", "f", "-printf", "%s\n"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t child = 0;
        // Failure comes back as a nonzero error number, not as -1 with errno.
        if (posix_spawnp(&child, "find", &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("find could not be started");
            break;
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child killed by a signal has no exit status, so that case is tested first.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("find failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.SetLabel("files/s");
}
// The work is done in a child process, whose processor time is not this thread's; only wall time
// gives a meaningful rate.
BENCHMARK(BM_FindSameTree)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// 100,000 records shaped like a music collection, filled without a file system.
const ShareIndex& records() {
    // Declared before the index so that it is destroyed after it.
    static const SystemClock clock;
    static const std::unique_ptr<ShareIndex> index = [] {
        auto filled = std::make_unique<ShareIndex>("", "mp3", clock);
        std::mt19937 random(1999);
        for (int i = 0; i < kFiles; ++i) {
            // Track numbers cycle from 1 to 20: record 19 gets 20, record 20 gets 1 again.
            const std::string path = "/home/listener/Music/" + words(random, 2) + "/" +
                                     words(random, 2) + "/" + std::to_string(i % 20 + 1) + " " +
                                     words(random, 3) + ".mp3";
            filled->addFile(path, static_cast<uint32_t>(3'000'000 + i));
        }
        return filled;
    }();
    return *index;
}

void BM_FindMatches(benchmark::State& state) {
    static const char* const kQueries[] = {"love", "love night", "love night blue"};
    // The argument is the number of keywords, counted from 1: 2 picks "love night".
    const char* query = kQueries[state.range(0) - 1];
    const ShareIndex& index = records();
    HitList hits;
    int found = 0;
    for (auto _ : state) {
        clearHits(hits);
        // No limit, so that every record is tested whatever the query finds; the hits are
        // made as an answer makes them.
        addFileHits(hits, index, findMatches(index, query, -1));
        found = hits.count();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hits"] = found;
    state.SetLabel(std::string("queries/s for \"") + query + "\"");
}
BENCHMARK(BM_FindMatches)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace skarvion
