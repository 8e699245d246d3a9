// Arbitrary bytes as a database file: opening, reading the schema and
// clearing must end in result codes, never a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/sq3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/lumora-sq3-fuzz-" + std::to_string(getpid()) + ".db";
  std::remove((path + "-journal").c_str());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  {
    sq3::database db;
    if (db.open(path) == 0) {
      sq3::statement st(db, "select type, name, sql from sqlite_master");
      sq3::cursor cur = st.get_cursor();
      std::string text;
      int64_t n = 0;
      for (int rows = 0; rows < 1000 && cur.step() == 100; ++rows) {
        cur.get_text_by_name("name", text);
        cur.get_text(2, text);
        cur.get_int64(0, n);
      }
      cur = sq3::cursor();
      db.execute("select count(*) from sqlite_master");
      db.clear();
    }
  }
  std::remove(path.c_str());
  std::remove((path + "-journal").c_str());
  return 0;
}
