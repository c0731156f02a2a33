// The find engine over a library of 100,000 images (a fifth of them in 2019): the text search "2019年", the
// calendar's month query and the busiest days, each next to the sqlite3 shell running the same statements over the
// same rows from an SQL file (table, inserts in one transaction, the query). Goal: the "x_shell" counter below 1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Lumarch/Components/FileSystem/KyFSImageItem.h"
#include "Lumarch/UserInterface/FindImages/KyFindImageSearchEngine.h"
#include "platform/foundation/RunLoop.h"
#include "platform/system/Calendar.h"

namespace {

constexpr int kImages = 100000;

// Reports the date handed to the constructor whatever lies at the path; nothing here creates the
// files under /photos.
class DatedImage : public KyFSImageItem {
 public:
  DatedImage(const std::filesystem::path& path, platform::Date date) : KyFSImageItem(path), date_(date) {}
  std::optional<platform::Date> originalDate() const override { return date_; }

 private:
  platform::Date date_;
};

// Both lists are filled in the same loop pass, so entry i of nodes and entry i of rows describe
// the same image. The engine reads nodes, the SQL file is written from rows.
struct Library {
  std::shared_ptr<const KyFindImageSearchEngine::FileNodes> nodes;
  std::vector<std::pair<std::string, std::string>> rows;  // path, day text
};

// Years 2015-2019, one image every ~26 minutes: a fifth of the library in 2019.
const Library& library() {
  // Built on the first call and then shared by the three benchmarks. runEngine makes that call
  // before its timed loop, so generating the library is in no measurement.
  static const Library lib = [] {
    Library out;
    auto nodes = std::make_shared<KyFindImageSearchEngine::FileNodes>();
    const platform::Calendar local;
    const double start = local.date(2015, 1, 1)->timeIntervalSince1970();
    // 1,576.8 seconds. The span is 5 * 365 days and leaves out the leap day of 2016, so the last
    // image falls on 30 December 2019 and no image reaches 2020.
    const double step = 5 * 365.0 * 86400 / kImages;
    for (int i = 0; i < kImages; ++i) {
      const auto date = platform::Date::fromTimeIntervalSince1970(start + i * step);
      std::string path = "/photos/" + std::to_string(i / 1000) + "/IMG_" + std::to_string(i) + ".jpg";
      // The engine's own day text goes into the SQL rows, so the shell matches and groups the same
      // spelling as the engine. The path is copied here because the node below needs it too.
      out.rows.emplace_back(path, KyFindImageSearchEngine::dayText(date));
      nodes->push_back(std::make_shared<DatedImage>(path, date));
    }
    out.nodes = nodes;
    return out;
  }();
  return lib;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }  // paths and day texts hold no quote

// An SQL file: the table, every row in one transaction, then `query`.
std::filesystem::path sqlFile(const char* name, const std::string& table, const std::string& query) {
  const auto path = std::filesystem::temp_directory_path() / (std::string("findimages-bench-") + name + ".sql");
  // The stream is flushed and closed when the function returns, so the file is complete before the
  // shell reads it.
  std::ofstream out(path);
  // The table text must come without a final semicolon, as one is added here. The query at the end
  // must bring its own.
  out << table << ";\nbegin;\n";
  for (const auto& [file, day] : library().rows)
    out << "insert into datesort (filePath, createdate) values(" << quoted(file) << ", " << quoted(day) << ");\n";
  out << "commit;\n" << query << "\n";
  return path;
}

// Wall time of the whole shell run: process start, table and indexes, 100,000 inserts and the
// query. Any non-zero exit status gives -1.
double shellSeconds(const std::filesystem::path& file) {
  const std::string command = "sqlite3 :memory: < " + file.string() + " > /dev/null";
  const auto begin = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const auto end = std::chrono::steady_clock::now();
  return status == 0 ? std::chrono::duration<double>(end - begin).count() : -1;
}

// The request must start one query on the engine and set the flag from its completion block. One
// engine serves all iterations, so whatever it keeps after the first answer is there for the later
// ones.
template <class Request>
void runEngine(benchmark::State& state, Request request, const char* name, const std::string& query) {
  KyFindImageSearchEngine::Sources sources;
  const auto nodes = library().nodes;
  sources.images = [nodes] { return nodes; };
  KyFindImageSearchEngine engine(sources);
  const auto file = sqlFile(name,
                            "create table IF NOT EXISTS datesort (id INTEGER PRIMARY KEY, filePath TEXT, createdate TEXT);\n"
                            "CREATE INDEX IF NOT EXISTS index_filePath ON datesort (filePath);\n"
                            "CREATE INDEX IF NOT EXISTS index_createdate ON datesort (createdate)",
                            query);
  double engineSeconds = 0;
  for (auto _ : state) {
    bool done = false;
    const auto begin = std::chrono::steady_clock::now();
    request(engine, done);
    // The clock covers the request and the wait for its answer. The SQL file has to be removed on
    // this early exit as well.
    if (!platform::RunLoop::main().runUntil([&] { return done; }, 600)) {
      std::filesystem::remove(file);
      return state.SkipWithError("the engine did not answer within 600 s");
    }
    engineSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  // The shell runs once, after the loop, so its time stays out of the benchmark's own measurement.
  const double shell = shellSeconds(file);
  std::filesystem::remove(file);
  // A shell that did not run (sqlite3 missing, the file refused) is no anchor: a ratio of 0 would read as met.
  if (shell < 0) return state.SkipWithError("the sqlite3 shell anchor failed (is sqlite3 installed?)");
  state.counters["shell_s"] = shell;
  // Mean engine time over the single shell time: three iterations taking 0.3 s together against a
  // shell run of 0.5 s give 0.3 / 3 / 0.5 = 0.2.
  state.counters["x_shell"] = engineSeconds / double(state.iterations()) / shell;
}

// The shell keeps the matches in a table of their own, then reads the days and the count per day
// from it in two statements.
void BM_TextSearch2019(benchmark::State& state) {
  runEngine(
      state,
      [](KyFindImageSearchEngine& engine, bool& done) {
        engine.searchAllDataSourceForHomePageWithInputStr("2019年", [&](KyFindSearchResult r) {
          benchmark::DoNotOptimize(r.moments.size());
          done = true;
        });
      },
      "text",
      "create table hits as select * from datesort where instr(createdate, '2019年') > 0;\n"
      "select createdate from hits group by createdate;\n"
      "select count(*) from hits group by createdate;");
}

// A condition on instr() cannot be looked up in the createdate index, so the shell tests the text
// of each row.
void BM_MonthQuery(benchmark::State& state) {
  runEngine(
      state,
      [](KyFindImageSearchEngine& engine, bool& done) {
        engine.searchDatePickerIfExistDataByDate("2019年5月", [&](std::vector<std::string> days) {
          benchmark::DoNotOptimize(days.size());
          done = true;
        });
      },
      "month", "select createdate from datesort where instr(createdate, '2019年5月') > 0 group by createdate;");
}

void BM_BusiestDays(benchmark::State& state) {
  runEngine(
      state,
      [](KyFindImageSearchEngine& engine, bool& done) {
        engine.getMoreDateDataSourceForHomePageWithCompleteBlock([&](KyFindImagesDataBeans beans) {
          benchmark::DoNotOptimize(beans.size());
          done = true;
        });
      },
      "busiest",
      "select createdate,count(createdate) from datesort group by createdate order by count() desc limit 10;");
}

}  // namespace

// The count is fixed at three instead of being chosen by the library. Real time is reported
// because CPU time would miss the time spent waiting in the run loop.
BENCHMARK(BM_TextSearch2019)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_MonthQuery)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BusiestDays)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
