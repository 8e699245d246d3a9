/*
 * Builds SQL statements as text by putting the text of smaller expressions into %s templates. Most
 * expressions compose their text once, in the constructor; select_exp collects its clauses and
 * joins them when text() is called, and sqle grows a condition with each chained call. Operand
 * text is inserted unchanged.
 */
#include "transfer/db/sql_exp.h"

#include <initializer_list>

std::string FillSqlTemplate(const char* tmpl, std::initializer_list<std::string> args) {
  std::string out;
  auto next = args.begin();
  for (const char* p = tmpl; *p != '\0'; ++p) {
    // Arguments are not scanned again, so a "%s" inside one stays as it is. A slot without an
    // argument becomes empty, and spare arguments are ignored.
    if (p[0] == '%' && p[1] == 's') {
      if (next != args.end()) out += *next++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

raw_exp::raw_exp(std::string s, bool parenthesize) : m_text(parenthesize ? "(" + s + ")" : std::move(s)) {}

bin_exp::bin_exp(const basic_exp& left, std::string op, const basic_exp& right)
    : m_left(left), m_right(right), m_op(std::move(op)) {
  // Uses m_op because op has been moved from. The outer parentheses keep the grouping when this
  // text becomes an operand: a, =, 1 gives "(a = 1)".
  m_text = FillSqlTemplate("(%s %s %s)", {m_left.text(), m_op, m_right.text()});
}

insert_exp::insert_exp(const basic_exp& table, const basic_exp& columns, const basic_exp& values)
    : m_text(FillSqlTemplate("insert into %s (%s) values(%s)", {table.text(), columns.text(), values.text()})) {}

update_exp::update_exp(const basic_exp& table, const basic_exp& assignments, const basic_exp& condition)
    : m_text(FillSqlTemplate("update %s set %s where %s", {table.text(), assignments.text(), condition.text()})) {}

// Without a condition the statement changes every row of the table.
update_exp::update_exp(const basic_exp& table, const basic_exp& assignments)
    : m_text(FillSqlTemplate("update %s set %s", {table.text(), assignments.text()})) {}

delete_exp::delete_exp(const basic_exp& table, const basic_exp& condition)
    : m_text(FillSqlTemplate("delete from %s where %s", {table.text(), condition.text()})) {}

droptable_exp::droptable_exp(const basic_exp& table) : m_text(FillSqlTemplate("drop table %s ", {table.text()})) {}

select_exp& select_exp::from(const basic_exp& table) {
  m_from = " from " + table.text();
  return *this;
}

select_exp& select_exp::where(const basic_exp& condition) {
  std::string cond = condition.text();
  // An empty condition adds no clause, so the select is not restricted by it.
  if (!cond.empty()) m_where = " where " + cond;
  return *this;
}

select_exp& select_exp::limit(const basic_exp& count) {
  m_limit = " limit " + count.text();
  return *this;
}

std::string select_exp::text() const {
  // Three slots of the template are never filled by this system.
  return FillSqlTemplate("select %s %s%s%s%s%s%s", {m_columns, m_from, m_where, "", "", "", m_limit});
}

sqle& sqle::eq(const basic_exp& e) {
  // The text so far becomes the left operand; with none there is nothing to compare, and the call
  // does nothing.
  if (!m_text.empty()) m_text = bin_exp(raw_exp(m_text), "=", e).text();
  return *this;
}

sqle& sqle::gt(const basic_exp& e) {
  if (!m_text.empty()) m_text = bin_exp(raw_exp(m_text), ">", e).text();
  return *this;
}

sqle& sqle::and_with(const basic_exp& e) {
  if (m_text.empty()) {
    // The first condition is taken as it is, so a chain can start from an empty sqle.
    m_text = e.text();
  } else {
    m_text = bin_exp(raw_exp(m_text), "and", e).text();
  }
  return *this;
}
