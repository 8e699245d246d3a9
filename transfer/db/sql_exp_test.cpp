/*
 * Pins down the exact SQL text the expression objects assemble, blanks included, by plain string
 * comparison with no database involved. The first test walks a table whose rows each build one
 * expression inside a lambda and give the text expected from it. The second checks that a copied
 * or assigned condition holds its own text and grows apart from its source.
 */
#include "transfer/db/sql_exp.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Composition {
  const char* name;
  // A callable, so the expression and its temporary operands are built and read within one call
  // and the table stores only finished strings.
  std::function<std::string()> build;
  const char* text;
};

TEST(SqlExp, CompositionsGiveTheirTexts) {
  const Composition cases[] = {
      {"raw", [] { return raw_exp("TxID", false).text(); }, "TxID"},
      {"raw in parentheses", [] { return raw_exp("TxID", true).text(); }, "(TxID)"},
      {"number -1", [] { return num_exp<int64_t>(-1).text(); }, "-1"},
      {"number 0", [] { return num_exp<int64_t>(0).text(); }, "0"},
      {"int number", [] { return num_exp<int>(42).text(); }, "42"},
      {"row condition",
       [] { return sqle(raw_exp("RecordID")).eq(num_exp<int64_t>(42)).text(); },
       "(RecordID = 42)"},
      {"eq on an empty condition stays empty", [] { return sqle().eq(num_exp<int>(1)).text(); }, ""},
      {"gt on an empty condition stays empty", [] { return sqle().gt(num_exp<int>(1)).text(); }, ""},
      {"and_with on an empty condition takes the operand as it is",
       [] { return sqle().and_with(raw_exp("(TxStatus = 0)")).text(); },
       "(TxStatus = 0)"},
      {"compound condition",
       [] {
         // Each step wraps what is there: "RecordID" becomes "(RecordID > 57)", and the
         // conjunction then encloses both sides in one more pair of parentheses.
         return sqle(raw_exp("RecordID")).gt(num_exp<int64_t>(57)).and_with(raw_exp("(TxType > 1)")).text();
       },
       "((RecordID > 57) and (TxType > 1))"},
      {"insert",
       [] { return insert_exp(raw_exp("T"), raw_exp("A,B"), raw_exp("1,2")).text(); },
       "insert into T (A,B) values(1,2)"},
      {"insert without a table", [] { return insert_exp(raw_exp(""), raw_exp("A"), raw_exp("1")).text(); },
       "insert into  (A) values(1)"},
      {"update of one row",
       [] {
         // update_exp keeps only its assembled text, so operands that are temporaries may end with
         // this statement.
         return update_exp(raw_exp("T"), raw_exp("TxStatus=3"), sqle(raw_exp("RecordID")).eq(num_exp<int64_t>(42)))
             .text();
       },
       "update T set TxStatus=3 where (RecordID = 42)"},
      {"update with an empty condition", [] { return update_exp(raw_exp("T"), raw_exp("A=1"), sqle()).text(); },
       "update T set A=1 where "},
      {"update of every row",
       [] { return update_exp(raw_exp("T"), raw_exp("TxStatus=1,TxErrorCode='0'")).text(); },
       "update T set TxStatus=1,TxErrorCode='0'"},
      {"delete",
       [] { return delete_exp(raw_exp("T"), sqle(raw_exp("RecordID")).eq(num_exp<int64_t>(42))).text(); },
       "delete from T where (RecordID = 42)"},
      {"drop keeps one trailing blank", [] { return droptable_exp(raw_exp("T")).text(); }, "drop table T "},
      {"select without clauses", [] { return select_exp().text(); }, "select * "},
      {"select from", [] { return select_exp().from(raw_exp("T")).text(); }, "select *  from T"},
      {"select with where and limit",
       [] {
         select_exp s;
         s.from(raw_exp("T")).where(sqle(raw_exp("RecordID")).gt(num_exp<int64_t>(57))).limit(num_exp<int64_t>(100));
         return s.text();
       },
       "select *  from T where (RecordID > 57) limit 100"},
      {"an empty where keeps the earlier one",
       [] {
         // sqle() has an empty text, so the second where call is ignored and cannot widen the
         // select to every row.
         select_exp s;
         s.from(raw_exp("T")).where(raw_exp("(A = 1)")).where(sqle());
         return s.text();
       },
       "select *  from T where (A = 1)"},
      {"an empty where alone adds nothing", [] { return select_exp().from(raw_exp("T")).where(sqle()).text(); },
       "select *  from T"},
      {"later from and limit replace earlier ones",
       [] {
         // A repeated from or limit overwrites its clause, so only B and 2 remain in the text.
         select_exp s;
         s.from(raw_exp("A")).limit(num_exp<int>(1)).from(raw_exp("B")).limit(num_exp<int>(2));
         return s.text();
       },
       "select *  from B limit 2"},
      {"percent directives in operands are copied",
       [] { return insert_exp(raw_exp("T"), raw_exp("TxName"), raw_exp("'100%s %d'")).text(); },
       "insert into T (TxName) values('100%s %d')"},
  };
  // All rows share this one expectation, so the name tells which row failed; EXPECT rather than
  // ASSERT lets the rows after it still run.
  for (const auto& c : cases) EXPECT_EQ(c.build(), c.text) << c.name;
}

TEST(SqlExp, CopiesOfAConditionAreIndependent) {
  sqle a(raw_exp("RecordID"));
  // The copy takes the text as it is now; the eq call below rewrites only b.
  sqle b = a;
  b.eq(num_exp<int>(1));
  EXPECT_EQ(a.text(), "RecordID");
  EXPECT_EQ(b.text(), "(RecordID = 1)");
  a = b;
  EXPECT_EQ(a.text(), "(RecordID = 1)");
  EXPECT_FALSE(a.empty());
  EXPECT_TRUE(sqle().empty());
}

}  // namespace
