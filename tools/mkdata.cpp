// Builds the SQLite files the program folder ships:
//   mkdata lang OUT components.tsv titles.tsv messages.tsv
//   mkdata sql  OUT schema.sql
// A malformed source line stops the build with its file and line number.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every error ends the program with status 1, leaving any .tmp file behind.
[[noreturn]] void fail(const std::string &what) {
  std::cerr << "mkdata: " << what << "\n";
  std::exit(1);
}

void exec(sqlite3 *db, const std::string &sql) {
  char *err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    fail(msg);
  }
}

sqlite3 *create(const std::string &path) {
  // A leftover file from an earlier run is removed first, since sqlite3_open would open it and
  // CREATE TABLE would then fail.
  std::remove(path.c_str());
  sqlite3 *db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
    fail("cannot create " + path);
  return db;
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    fail("cannot read " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Keeps empty fields: two separators in a row give an empty field between them, and a trailing
// separator gives an empty last field, both of which loadTable rejects.
std::vector<std::string> split(const std::string &line, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

void loadTable(sqlite3 *db, const std::string &table, const std::string &source, bool integerKey) {
  // tblMessages is keyed by an INTEGER ID; the other tables are keyed by a TEXT ComponentName.
  const std::string keyColumn = integerKey ? "ID" : "ComponentName";
  exec(db, "CREATE TABLE " + table + " (" + keyColumn + (integerKey ? " INTEGER" : " TEXT") +
               " PRIMARY KEY, DeutschValue TEXT, EnglishValue TEXT, SvenskaValue TEXT)");
  sqlite3_stmt *stmt = nullptr;
  const std::string insert = "INSERT INTO " + table + " VALUES (?, ?, ?, ?)";
  if (sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    fail(sqlite3_errmsg(db));
  std::istringstream in(readFile(source));
  std::string line;
  int number = 0;
  std::set<std::string> seen;
  bool header = true;
  while (std::getline(in, line)) {
    // Counts every line, blank and comment lines included, so error positions match the source
    // file.
    ++number;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || line[0] == '#')
      continue;
    // The first line that is neither blank nor a comment is skipped unchecked.
    if (header) { // the column names
      header = false;
      continue;
    }
    const std::vector<std::string> f = split(line, '\t');
    const std::string where = source + ":" + std::to_string(number);
    if (f.size() != 4)
      fail(where + ": expected 4 tab-separated fields, found " + std::to_string(f.size()));
    for (const std::string &v : f)
      if (v.empty())
        fail(where + ": empty field");
    // Duplicates are caught on the raw text, so IDs "7" and "07" pass here but both bind 7. The
    // primary key then fails the step, which reports this line's position.
    if (!seen.insert(f[0]).second)
      fail(where + ": duplicate key " + f[0]);
    // Resets the statement stepped for the previous row before the new values are bound.
    sqlite3_reset(stmt);
    if (integerKey) {
      char *end = nullptr;
      // The whole field must be digits after any leading spaces that strtol skips: "12a" stops at
      // 'a' and fails.
      const long id = std::strtol(f[0].c_str(), &end, 10);
      if (*end != '\0')
        fail(where + ": message ID is not a number");
      sqlite3_bind_int64(stmt, 1, id);
    } else {
      // SQLITE_TRANSIENT makes SQLite copy the text, as f changes with each line.
      sqlite3_bind_text(stmt, 1, f[0].c_str(), -1, SQLITE_TRANSIENT);
    }
    for (int i = 1; i < 4; ++i)
      sqlite3_bind_text(stmt, i + 1, f[i].c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) != SQLITE_DONE)
      fail(where + ": " + sqlite3_errmsg(db));
  }
  sqlite3_finalize(stmt);
}

} // namespace

int main(int argc, char **argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "lang") {
    // The database is built in OUT.tmp and renamed over OUT only after everything has succeeded,
    // so a failed build never replaces OUT; one transaction holds all three tables.
    const std::string tmp = args[1] + ".tmp";
    sqlite3 *db = create(tmp);
    exec(db, "BEGIN");
    loadTable(db, "tblComponents", args[2], false);
    loadTable(db, "tblTitles", args[3], false);
    loadTable(db, "tblMessages", args[4], true);
    exec(db, "COMMIT");
    sqlite3_close(db);
    if (std::rename(tmp.c_str(), args[1].c_str()) != 0)
      fail("cannot write " + args[1]);
    return 0;
  }
  if (args.size() == 3 && args[0] == "sql") {
    const std::string tmp = args[1] + ".tmp";
    sqlite3 *db = create(tmp);
    // sqlite3_exec runs every statement of the schema file in turn.
    exec(db, readFile(args[2]));
    sqlite3_close(db);
    if (std::rename(tmp.c_str(), args[1].c_str()) != 0)
      fail("cannot write " + args[1]);
    return 0;
  }
  std::cerr << "usage: mkdata lang OUT components.tsv titles.tsv messages.tsv\n"
               "       mkdata sql OUT schema.sql\n";
  // Status 2 marks wrong arguments, as distinct from status 1 for a failed build.
  return 2;
}
