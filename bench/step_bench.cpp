// step_bench: the in-process speed of every block step of every method, the
// portable ones included, on the processor at hand.
//
//   step_bench [benchmark options]
//
// The steps are the ones the white-box tests register (tests/support/
// block_steps.hpp): this program is linked with the same test sources, so
// every step that the tests check is measured here, and no list is kept
// twice. Each step is selected in turn, and each method that runs on it
// digests a 256 KiB message handed over in 4096-byte updates (hashrun's
// read block) through the method's own routines; 256 KiB keeps the message
// in the second-level cache of every x86 core of the last ten years and
// makes the start and end of a digest a fraction of a per cent of it.
//
// The benchmark context names the processor (CPUID vendor, family and
// model, and the features the steps are chosen by) and the step that each
// method chose at load. After the runs a table gives every step's rate,
// the median over repetitions, against the fastest step of its method, and
// says whether the chosen step is the fastest. On a shared machine run the
// repetitions interleaved, so that a busy moment does not fall on one step:
//   step_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include "cpu_features.hpp"
#include "support/block_steps.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace test_support;

constexpr std::size_t update_size = 4096;
constexpr std::size_t message_size = 256 * 1024;

struct measured_case {
  std::size_t family;
  std::size_t step;
  std::size_t user;
};

// The step each family runs before any is selected: the one chosen at load.
std::vector<std::string> chosen_steps;

std::string case_name(const measured_case& c) {
  const auto& family = registered_block_steps()[c.family];
  return "step/" + family.name + "/" + family.steps[c.step].name + "/" +
         family.users[c.user].method;
}

bytes noise(std::size_t n) {
  bytes out(n);
  std::uint64_t s = 0x9E3779B97F4A7C15u;
  for (auto& b : out) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    b = static_cast<unsigned char>(s >> 24);
  }
  return out;
}

void digest_through_step(benchmark::State& state, measured_case c) {
  static const bytes message = noise(message_size);
  const auto& family = registered_block_steps()[c.family];
  family.steps[c.step].select();
  const auto& user = family.users[c.user];
  for (auto _ : state) {
    std::string digest = user.digest(message, update_size);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(message_size));
}

std::string processor_name() {
  const hashrun_cpu::identity id = hashrun_cpu::detect_identity();
  if (id.vendor[0] == '\0') return "no CPUID (not x86)";
  char text[64];
  std::snprintf(text, sizeof text, "%s family %u model %u", id.vendor, id.family, id.model);
  return text;
}

std::string feature_list() {
  const hashrun_cpu::features f = hashrun_cpu::cpu();
  const std::pair<const char*, bool> flags[] = {
      {"sse2", f.sse2},         {"ssse3", f.ssse3},         {"sse4.1", f.sse41},
      {"sse4.2", f.sse42},      {"pclmul", f.pclmul},       {"avx", f.avx},
      {"avx2", f.avx2},         {"bmi1", f.bmi1},           {"bmi2", f.bmi2},
      {"sha", f.sha},           {"avx512f", f.avx512f},     {"avx512vl", f.avx512vl},
      {"avx512bw", f.avx512bw}, {"vpclmulqdq", f.vpclmulqdq}, {"arm-sha1", f.arm_sha1},
      {"arm-sha2", f.arm_sha2}, {"arm-sha512", f.arm_sha512},
  };
  std::string text;
  for (auto [name, present] : flags)
    if (present) {
      if (!text.empty()) text += ' ';
      text += name;
    }
  return text.empty() ? "none" : text;
}

// The console output as usual, and at the end the table of steps.
class step_table_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto rate = run.counters.find("bytes_per_second");
      if (rate != run.counters.end()) rates_[run.run_name.str()].push_back(rate->second.value);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%s; %s\n", processor_name().c_str(), feature_list().c_str());
    std::printf("%-10s %-10s %-10s %10s %9s\n", "method", "step", "family", "MB/s", "/fastest");
    const auto& families = registered_block_steps();
    for (std::size_t f = 0; f < families.size(); ++f) {
      const auto& family = families[f];
      for (std::size_t u = 0; u < family.users.size(); ++u) {
        std::vector<std::pair<std::string, double>> rows;
        for (std::size_t s = 0; s < family.steps.size(); ++s) {
          auto found = rates_.find(case_name({f, s, u}));
          if (found == rates_.end() || found->second.empty()) continue;
          rows.emplace_back(family.steps[s].name, median(found->second));
        }
        if (rows.empty()) continue;
        double fastest = 0;
        for (const auto& row : rows) fastest = std::max(fastest, row.second);
        for (const auto& [step, rate] : rows)
          std::printf("%-10s %-10s %-10s %10.0f %9.2f%s\n", family.users[u].method.c_str(),
                      step.c_str(), family.name.c_str(), rate / 1e6, rate / fastest,
                      step == chosen_steps[f] ? "  chosen" : "");
      }
    }
  }

 private:
  static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }
  std::map<std::string, std::vector<double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("processor", processor_name());
  benchmark::AddCustomContext("features", feature_list());
  const auto& families = registered_block_steps();
  for (std::size_t f = 0; f < families.size(); ++f) {
    const auto& family = families[f];
    std::string chosen = "(none registered)";
    for (const auto& step : family.steps)
      if (step.selected()) chosen = step.name;
    chosen_steps.push_back(chosen);
    std::string unusable;
    for (const auto& step : family.steps)
      if (!step.usable) {
        unusable += unusable.empty() ? "; cannot run: " : ", ";
        unusable += step.name;
      }
    benchmark::AddCustomContext(family.name + " chosen at load", chosen + unusable);
    for (std::size_t s = 0; s < family.steps.size(); ++s) {
      if (!family.steps[s].usable) continue;
      for (std::size_t u = 0; u < family.users.size(); ++u) {
        const measured_case c{f, s, u};
        benchmark::RegisterBenchmark(case_name(c).c_str(), digest_through_step, c);
      }
    }
  }
  step_table_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
