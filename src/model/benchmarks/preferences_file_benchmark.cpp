// Costs of the settings file: loading at start (read, parse, normalise) and
// saving after each change (build the text, write, flush, rename).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "tawnlit/model/preferences_file.h"
#include "tawnlit/schedule/zone.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. If the file cannot be opened, the result is an
// empty string and no error is raised here.
std::string full_file_text() {
    std::ifstream in(fs::path(TAWNLIT_BENCHMARK_DATA) / "full_preferences.json", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Owns a folder for the length of one benchmark and deletes it with its contents at the end. The
// random number in the name keeps separate runs apart. Copying is disabled because two owners
// would delete the same folder.
class TempFolder {
public:
    TempFolder() : path_(fs::temp_directory_path() / ("tawnlit-bench-" + std::to_string(std::random_device()()))) {
        fs::create_directories(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        // The overload with an error code reports failure without throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void BM_LoadAndNormalise(benchmark::State& state) {
    TempFolder folder;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loop loads it.
    std::ofstream(folder.path() / "preferences.json", std::ios::binary) << full_file_text();
    for (auto _ : state) {
        tawnlit::LoadedPreferences loaded = tawnlit::load_preferences(folder.path(), &tawnlit::is_zone_name);
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_LoadAndNormalise);

void BM_ParseAndNormalise(benchmark::State& state) {
    // Read once outside the timed loop, so this measures parsing and repair without file access.
    const std::string text = full_file_text();
    for (auto _ : state) {
        auto prefs = tawnlit::preferences_from_text(text);
        tawnlit::normalize_preferences(*prefs, &tawnlit::is_zone_name);
        benchmark::DoNotOptimize(prefs);
    }
}
BENCHMARK(BM_ParseAndNormalise);

void BM_WriteText(benchmark::State& state) {
    const tawnlit::Preferences prefs = *tawnlit::preferences_from_text(full_file_text());
    for (auto _ : state) {
        std::string text = tawnlit::preferences_to_text(prefs);
        // Keeps the compiler from dropping the work because its result is unused.
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_WriteText);

// Dominated by the flush to disk that keeps a crash from leaving a partial file.
void BM_Save(benchmark::State& state) {
    TempFolder folder;
    const tawnlit::Preferences prefs = *tawnlit::preferences_from_text(full_file_text());
    for (auto _ : state) {
        auto notice = tawnlit::save_preferences(prefs, folder.path(), true);
        benchmark::DoNotOptimize(notice);
    }
}
// Reported in microseconds instead of the library's default nanoseconds.
BENCHMARK(BM_Save)->Unit(benchmark::kMicrosecond);

}  // namespace
