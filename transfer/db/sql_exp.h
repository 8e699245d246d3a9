#pragma once
// Statements of the task database are composed as text from small
// expression objects. The builder only assembles text: operands arrive
// already quoted (the task-record list builders quote values) and nothing is
// escaped or checked here.

#include <cstdint>
#include <initializer_list>
#include <string>

class basic_exp {
 public:
  virtual std::string text() const = 0;
  virtual ~basic_exp() = default;
};

class raw_exp : public basic_exp {
 public:
  explicit raw_exp(std::string s, bool parenthesize = false);
  std::string text() const override { return m_text; }

 private:
  std::string m_text;
};

template <typename T>
class num_exp : public basic_exp {
 public:
  explicit num_exp(T value) : m_value(value) {}
  std::string text() const override { return std::to_string(m_value); }

 private:
  T m_value;
};

// "(left op right)", fixed from the operands' texts at construction.
class bin_exp : public basic_exp {
 public:
  bin_exp(const basic_exp& left, std::string op, const basic_exp& right);
  std::string text() const override { return m_text; }

 private:
  const basic_exp& m_left;
  const basic_exp& m_right;
  std::string m_op;
  std::string m_text;
};

class insert_exp : public basic_exp {
 public:
  insert_exp(const basic_exp& table, const basic_exp& columns, const basic_exp& values);
  std::string text() const override { return m_text; }

 private:
  std::string m_text;
};

class update_exp : public basic_exp {
 public:
  update_exp(const basic_exp& table, const basic_exp& assignments, const basic_exp& condition);
  update_exp(const basic_exp& table, const basic_exp& assignments);
  std::string text() const override { return m_text; }

 private:
  std::string m_text;
};

class delete_exp : public basic_exp {
 public:
  delete_exp(const basic_exp& table, const basic_exp& condition);
  std::string text() const override { return m_text; }

 private:
  std::string m_text;
};

class droptable_exp : public basic_exp {
 public:
  explicit droptable_exp(const basic_exp& table);
  std::string text() const override { return m_text; }

 private:
  std::string m_text;
};

// Always selects every column; the clauses chain: from, where, limit.
class select_exp : public basic_exp {
 public:
  select_exp() = default;
  select_exp& from(const basic_exp& table);
  // An empty condition leaves an earlier where clause in place.
  select_exp& where(const basic_exp& condition);
  select_exp& limit(const basic_exp& count);
  std::string text() const override;

 private:
  std::string m_columns = "*";
  std::string m_from;
  std::string m_where;
  std::string m_limit;
};

// A condition that grows by comparisons and conjunctions.
class sqle : public basic_exp {
 public:
  sqle() = default;
  explicit sqle(const basic_exp& e) : m_text(e.text()) {}
  sqle(const sqle& other) : basic_exp(), m_text(other.m_text) {}
  sqle& operator=(const sqle& other) {
    m_text = other.m_text;
    return *this;
  }
  std::string text() const override { return m_text; }

  sqle& eq(const basic_exp& e);
  sqle& gt(const basic_exp& e);
  sqle& and_with(const basic_exp& e);
  bool empty() const { return m_text.empty(); }

 private:
  std::string m_text;
};

// Fills every "%s" of the template, left to right, with the next argument
// taken verbatim (never scanned for directives).
std::string FillSqlTemplate(const char* tmpl, std::initializer_list<std::string> args);
