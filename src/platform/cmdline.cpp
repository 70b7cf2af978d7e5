#include "platform/cmdline.h"

#include <string.h>

void SplitArgument(const char* arg, std::string* key, std::string* value) {
  const char* eq = arg ? strchr(arg, '=') : nullptr;
  if (!eq) {
    key->clear();
    value->clear();
    return;
  }
  key->assign(arg, (size_t)(eq - arg));
  value->assign(eq + 1);
}

namespace {

const char* const kLoginKeys[] = {"-systemid", "-password", "-userid", "-access"};

bool IsLoginKey(const std::string& key) {
  for (const char* k : kLoginKeys)
    if (key == k) return true;
  return false;
}

}  // namespace

std::vector<std::string> IgnoredArguments(int argc, char* const* argv) {
  std::vector<std::string> shown;
  std::string key, value;
  bool afterBareKey = false;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i] ? argv[i] : "";
    SplitArgument(arg, &key, &value);
    const bool hasValue = strchr(arg, '=') != nullptr;
    const bool bareKey = !hasValue && IsLoginKey(arg);
    if (hasValue && IsLoginKey(key)) {
      afterBareKey = false;
      continue;
    }
    if (afterBareKey) {
      shown.push_back(std::to_string(i));
    } else if (hasValue) {
      shown.push_back("\"" + key + "=...\"");
    } else {
      shown.push_back('"' + std::string(arg) + '"');
    }
    afterBareKey = bareKey;
  }
  return shown;
}

int ParseLoginArguments(int argc, char* const* argv, CommandLineLogin* login, FILE* report) {
  struct {
    const char* key;
    std::string* field;
  } const fields[] = {{"-systemid", &login->systemId},
                      {"-password", &login->password},
                      {"-userid", &login->userId},
                      {"-access", &login->access}};
  std::string key, value;
  for (int i = 0; i < argc; i++) {
    SplitArgument(argv[i], &key, &value);
    for (const auto& f : fields) {
      if (key != f.key) continue;
      if (value.size() > CommandLineLogin::kMaxValue) {
        // The value itself may be a password: only its length is told.
        if (report)
          fprintf(report, "%s: value of %zu bytes refused (at most %zu)\n", f.key, value.size(),
                  CommandLineLogin::kMaxValue);
        return -1;
      }
      *f.field = value;
    }
  }
  return 0;
}

int ScrubArgumentValues(int argc, char** argv, const char* key) {
  size_t keyLen = strlen(key);
  int scrubbed = 0;
  for (int i = 0; i < argc; i++) {
    char* arg = argv[i];
    if (!arg) continue;
    char* eq = strchr(arg, '=');
    if (!eq || (size_t)(eq - arg) != keyLen || memcmp(arg, key, keyLen) != 0) continue;
    memset(eq + 1, 0, strlen(eq + 1));
    scrubbed++;
  }
  return scrubbed;
}

int HideArgumentValues(int argc, char** argv, const char* key) {
  // The block is measured before the scrub shortens its strings.
  bool contiguous = argc >= 1 && argv[0];
  char* end = contiguous ? argv[0] + strlen(argv[0]) + 1 : nullptr;
  for (int i = 1; contiguous && i < argc; i++) {
    contiguous = argv[i] == end;
    if (contiguous) end = argv[i] + strlen(argv[i]) + 1;
  }
  int scrubbed = ScrubArgumentValues(argc, argv, key);
  if (!contiguous || scrubbed == 0) return scrubbed;
  std::string line;
  for (int i = 0; i < argc; i++) {
    if (i) line += ' ';
    line += argv[i];
  }
  char* start = argv[0];
  const size_t size = (size_t)(end - start);
  // Nothing was taken out (empty values): the block stays as it is.
  if (line.size() + 1 >= size) return scrubbed;
  memcpy(start, line.data(), line.size());
  start[line.size()] = 0;
  memset(start + line.size() + 1, ' ', size - line.size() - 1);
  for (int i = 1; i < argc; i++) argv[i] = start + line.size();
  return scrubbed;
}
