// The module search of module_search.hpp and DosLoadModule over it, for
// every system; each system's part is in module_system.hpp.
#include "module_search.hpp"
#include "module_system.hpp"
#include "os2.hpp"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Copies `text` into a caller's buffer of `size` bytes, cut to fit.
void copy_cut(char* out, ULONG size, std::string_view text) {
  // The zero test must come before the length is worked out, since size - 1 would wrap for a size
  // of 0.
  if (out == nullptr || size == 0) return;
  // One byte is kept for the NUL, so a text exactly as long as the buffer loses its last
  // character: "abcd" into 4 bytes gives "abc".
  std::size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

std::size_t last_separator(std::string_view path) {
  // The index is unsigned, so it is tested before it is decremented; an empty path skips the loop
  // and gives npos.
  for (std::size_t i = path.size(); i-- > 0;)
    if (module_system::is_separator(path[i])) return i;
  return std::string_view::npos;
}

std::string joined(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || !module_system::is_separator(path.back()))
    path += module_system::folder_separator;
  path += name;
  return path;
}

bool is_bare_name(std::string_view name) {
  // "." and ".." hold no refused character, so they need tests of their own.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(module_system::name_refused_characters) == std::string_view::npos;
}

}  // namespace

std::string own_module_folder_of(std::string_view program) {
  if (!module_system::is_absolute(program)) return {};
  program = program.substr(0, last_separator(program));  // the program's folder
  // For "/opt/bin/hashrun" the folder is "/opt/bin" and slash is 4, giving "/opt/lib/hashrun". For
  // "/hashrun" the folder is empty, no separator is found and there is no own folder.
  const std::size_t slash = last_separator(program);
  if (slash == std::string_view::npos ||
      !module_system::is_bin_folder_name(program.substr(slash + 1)))
    return {};
  const char sep = module_system::folder_separator;
  return std::string(program.substr(0, slash)) + sep + "lib" + sep + "hashrun";
}

std::vector<std::string> module_search_folders_for(std::string_view setting,
                                                   std::string_view program) {
  std::vector<std::string> folders;
  while (!setting.empty()) {
    const auto end = setting.find(module_system::list_separator);
    const std::string_view folder = setting.substr(0, end);
    if (module_system::is_absolute(folder)) folders.emplace_back(folder);
    // Leaving here is needed: npos + 1 wraps to 0, so remove_prefix would drop nothing and the
    // loop would never end. With ':' as separator, "/a::b:/c" yields "/a" and "/c".
    if (end == std::string_view::npos) break;
    setting.remove_prefix(end + 1);
  }
  std::string own = own_module_folder_of(program);
  if (!own.empty()) folders.push_back(std::move(own));
  // The package manager's program also finds what the local administrator
  // installs with the default prefix of `cmake --install`, as the dynamic
  // loader, Perl and Python look in /usr/local for local installs.
  const std::size_t slash = last_separator(program);
  // Without the emptiness test, a program directly under the root, whose folder part is empty,
  // would match an empty system_program_folder.
  if (!module_system::system_program_folder.empty() && slash != std::string_view::npos &&
      program.substr(0, slash) == module_system::system_program_folder)
    folders.emplace_back(module_system::local_module_folder);
  return folders;
}

std::vector<std::string> module_search_folders() {
  return module_search_folders_for(module_system::module_path_setting(),
                                   module_system::running_program());
}

APIRET find_module_file(std::string_view module_name, std::string* path) {
  if (!is_bare_name(module_name)) return module_system::not_found;
  for (const std::string& folder : module_search_folders()) {
    std::string candidate = joined(folder, module_name);
    // A folder or other non-regular entry of that name does not stop the search.
    if (!module_system::is_regular_file(candidate)) continue;
    // A refusal ends the search with its code; later folders are not tried in its place.
    if (APIRET rc = module_system::may_load(candidate); rc != NO_ERROR) return rc;
    *path = std::move(candidate);
    return NO_ERROR;
  }
  return module_system::not_found;
}

APIRET DosLoadModule(char* object_name, ULONG object_name_size, const char* module_name,
                     HMODULE* module) {
  if (module_name == nullptr || module == nullptr) return module_system::invalid_argument;
  std::string path;
  APIRET rc = find_module_file(module_name, &path);
  std::string reason;
  if (rc == NO_ERROR) rc = module_system::load(path, module, &reason);
  // Only load fills reason, so a failed search reports the module name. The conditional makes a
  // temporary string that lives until copy_cut returns.
  if (rc != NO_ERROR) copy_cut(object_name, object_name_size, reason.empty() ? module_name : reason);
  return rc;
}
