// module_bench: the in-process speed of every method module's DIGESTUPDATE.
//
//   module_bench [benchmark options] [module folder]
//
// Loads each module file (X*.DLL) of the module folder, by default the
// build's lib/hashrun, and feeds DIGESTUPDATE 4096-byte blocks, the size of
// hashrun's read block, reporting bytes per second. Where the kernel grants
// this process a cycle counter (perf_event_open; virtual machines and
// containers often refuse it) the counter cycles_per_byte is added: the
// core clock cycles spent in user space per byte digested.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <dlfcn.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifndef HASHRUN_MODULE_DIR
#define HASHRUN_MODULE_DIR "lib/hashrun"
#endif

namespace {

using digest_init_entry = std::int32_t (*)();
using digest_update_entry = std::int32_t (*)(const unsigned char* bytes, std::uint32_t count);
using digest_result_entry = std::int32_t (*)(char* text);

constexpr std::size_t block_size = 4096;

struct method_module {
  std::string method;  // the module file name without "X" and ".DLL", lower case
  digest_init_entry init;
  digest_update_entry update;
  digest_result_entry result;
};

// Deterministic noise for the block: the digest speed of these methods does
// not depend on the data, but a block of zeros would invite doubt.
void fill_block(unsigned char* block) {
  std::uint64_t s = 0x9E3779B97F4A7C15u;
  for (std::size_t i = 0; i < block_size; ++i) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    block[i] = static_cast<unsigned char>(s >> 24);
  }
}

// A user-space cycle counter of this thread, or -1 where there is none.
int open_cycle_counter() {
  perf_event_attr attr{};
  attr.type = PERF_TYPE_HARDWARE;
  attr.size = sizeof attr;
  attr.config = PERF_COUNT_HW_CPU_CYCLES;
  attr.disabled = 1;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

void digest_update_blocks(benchmark::State& state, const method_module& module) {
  alignas(64) unsigned char block[block_size];
  char text[4096];
  fill_block(block);
  int counter = open_cycle_counter();
  module.init();
  if (counter >= 0) {
    ioctl(counter, PERF_EVENT_IOC_RESET, 0);
    ioctl(counter, PERF_EVENT_IOC_ENABLE, 0);
  }
  for (auto _ : state) {
    module.update(block, block_size);
    benchmark::ClobberMemory();
  }
  std::uint64_t cycles = 0;
  if (counter >= 0) {
    ioctl(counter, PERF_EVENT_IOC_DISABLE, 0);
    if (read(counter, &cycles, sizeof cycles) != static_cast<ssize_t>(sizeof cycles)) cycles = 0;
    close(counter);
  }
  module.result(text);
  benchmark::DoNotOptimize(text);
  const auto bytes = static_cast<std::int64_t>(state.iterations()) * block_size;
  state.SetBytesProcessed(bytes);
  if (cycles != 0 && bytes != 0)
    state.counters["cycles_per_byte"] = static_cast<double>(cycles) / static_cast<double>(bytes);
}

bool is_module_file(const std::string& name) {
  return name.size() > 5 && name[0] == 'X' && name.compare(name.size() - 4, 4, ".DLL") == 0;
}

std::vector<method_module> load_modules(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (is_module_file(entry->d_name)) names.emplace_back(entry->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::vector<method_module> modules;
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "module_bench: skipping %s: %s\n", path.c_str(), dlerror());
      continue;
    }
    method_module module{};
    module.method = name.substr(1, name.size() - 5);
    for (char& c : module.method)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    module.init = reinterpret_cast<digest_init_entry>(dlsym(handle, "DIGESTINIT"));
    module.update = reinterpret_cast<digest_update_entry>(dlsym(handle, "DIGESTUPDATE"));
    module.result = reinterpret_cast<digest_result_entry>(dlsym(handle, "DIGESTRESULT"));
    if (module.init == nullptr || module.update == nullptr || module.result == nullptr) {
      std::fprintf(stderr, "module_bench: skipping %s: an entry point is missing\n", path.c_str());
      dlclose(handle);
      continue;
    }
    modules.push_back(module);  // the module stays loaded until the process ends
  }
  return modules;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string folder = argc > 1 ? argv[1] : HASHRUN_MODULE_DIR;
  static std::vector<method_module> modules = load_modules(folder);
  if (modules.empty()) {
    std::fprintf(stderr, "module_bench: no method module (X*.DLL) in %s\n", folder.c_str());
    return 1;
  }
  for (const method_module& module : modules) {
    std::string name = "DIGESTUPDATE/" + module.method + "/" + std::to_string(block_size);
    benchmark::RegisterBenchmark(name.c_str(), digest_update_blocks, module);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
