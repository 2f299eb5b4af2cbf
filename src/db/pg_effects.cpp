/*
 * Decides whether a PostgreSQL statement merely reads, in stages that ask ever more of the server.
 * pg_read_calls needs no connection: it parses the text with libpg_query, refuses other kinds of
 * statement and collects the called names and the query text in a PgCalls. pg_check_calls looks
 * those names up in the catalogue, where one volatile overload is enough to refuse.
 * pg_check_resolved has the server store the query as a temporary view and follows the functions
 * it really picked. The view stays until the caller rolls its transaction back.
 */
#include "db/pg_effects.h"

#include <pg_query.h>

#include <fmt/format.h>
#include <algorithm>
#include <optional>

#include "core/json.h"
#include "db/db.h"

namespace db {
namespace {

// Volatile functions that change nothing outside the statement's own answer
// (a sleep is bounded by the job's time limit).
constexpr std::string_view kHarmlessVolatile[] = {
    "random",           "clock_timestamp",        "timeofday",     "gen_random_uuid",
    "pg_relation_size", "pg_total_relation_size", "pg_table_size", "pg_indexes_size",
    "pg_database_size", "pg_tablespace_size",     "pg_sleep",
};

// The statement kinds a read may be, at its top.
constexpr std::string_view kReadTops[] = {"SelectStmt", "VariableShowStmt", "ExplainStmt"};

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A qualified name of the parse tree ([{"String": {"sval": ...}}, ...]).
std::optional<PgName> name_of(const core::Json& list) {
  // Only the last two parts count: pg_catalog.now gives schema pg_catalog and name now, a single
  // part leaves the schema empty, and of three parts the first is dropped. A part that is not a
  // plain string makes the whole name unreadable.
  if (!list.is_array() || list.empty()) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& p : list) {
    auto s = p.find("String");
    if (s == p.end() || !s->contains("sval") || !(*s)["sval"].is_string()) return std::nullopt;
    parts.push_back((*s)["sval"].get<std::string>());
  }
  PgName n;
  n.name = parts.back();
  if (parts.size() >= 2) n.schema = parts[parts.size() - 2];
  return n;
}

void add(std::vector<PgName>& to, PgName n) {
  if (std::find(to.begin(), to.end(), n) == to.end()) to.push_back(std::move(n));
}

// The grammar also uses the name field of an expression for keywords such as BETWEEN. Those are
// not operators in the catalogue, and looking them up would refuse the statement as calling
// something unknown.
bool operator_text(const std::string& s) {
  return !s.empty() && s.find_first_not_of("+-*/<>=~!@#%^&|`?") == std::string::npos;
}

// Goes through the whole tree depth first, gathering calls until the first refusal. A call is
// added before its arguments are walked, so f(g(x)) gives f, then g.
class Walker {
 public:
  core::Status walk(const core::Json& node) {
    if (node.is_array()) {
      for (const auto& v : node) OD_TRY(walk(v));
      return {};
    }
    if (!node.is_object()) return {};
    for (const auto& [key, value] : node.items()) {
      // The parser uses a node's type as its key, so a nested DELETE shows up as DeleteStmt.
      // Refusing by the ending, with SelectStmt as the one exception, also covers statement kinds
      // that nobody listed.
      if (ends_with(key, "Stmt") && key != "SelectStmt") return core::err(kNotRead);
      if (key == "intoClause" || key == "lockingClause") return core::err(kNotRead);
      if (key == "FuncCall") {
        auto n = name_of(value.is_object() ? value.value("funcname", core::Json()) : core::Json());
        // A call whose name cannot be read is refused, since it could not be looked up later.
        if (!n) return core::err(kNotRead);
        add(calls.functions, std::move(*n));
      }
      if (key == "A_Expr" && value.is_object()) {
        auto n = name_of(value.value("name", core::Json()));
        if (n && operator_text(n->name)) add(calls.operators, std::move(*n));
      }
      // Runs for every key, also after a call or operator was noted, because arguments and
      // operands can hold further calls and subqueries.
      OD_TRY(walk(value));
    }
    return {};
  }

  PgCalls calls;
};

// Judges the outermost statement, whose own key Walker is never given. For EXPLAIN, the explained
// statement must itself be a SelectStmt.
core::Status check_top(const std::string& kind, const core::Json& body) {
  if (std::find(std::begin(kReadTops), std::end(kReadTops), kind) == std::end(kReadTops))
    return core::err(kNotRead);
  if (kind != "ExplainStmt") return {};
  for (const auto& opt : body.value("options", core::Json::array())) {
    auto d = opt.find("DefElem");
    // Only the option's name is compared, so ANALYZE false is refused as well.
    if (d != opt.end() && d->value("defname", "") == "analyze") return core::err(kNotRead);
  }
  const auto& q = body.value("query", core::Json());
  if (!q.is_object() || !q.contains("SelectStmt")) return core::err(kNotRead);
  return {};
}

}  // namespace

core::Result<PgCalls> pg_read_calls(std::string_view sql) {
  PgQueryParseResult parsed = pg_query_parse(std::string(sql).c_str());
  core::Result<core::Json> tree = core::err("");
  if (parsed.error)
    tree = core::errf("Sorgu okunamadı: {}", parsed.error->message);
  else if (auto j = core::parse_json(parsed.parse_tree ? parsed.parse_tree : ""))
    tree = std::move(*j);
  else
    tree = core::err("Sorgu okunamadı");
  // The message or the tree has been read out by now, and all three branches meet here, so the
  // parser's memory is freed once on each path, before any return.
  pg_query_free_parse_result(parsed);
  OD_ASSIGN(auto root, std::move(tree));
  const auto& stmts = root.value("stmts", core::Json::array());
  // An empty text or a lone comment parses without error but yields no statement, so it is refused
  // here. The single key of the statement object is its kind, and the value is its body.
  if (stmts.size() != 1 || !stmts[0].contains("stmt") || !stmts[0]["stmt"].is_object() ||
      stmts[0]["stmt"].size() != 1)
    return core::err(kNotRead);
  const auto& top = *stmts[0]["stmt"].begin();
  const std::string kind = stmts[0]["stmt"].begin().key();
  OD_TRY(check_top(kind, top));
  Walker w;
  OD_TRY(w.walk(top));
  if (kind == "SelectStmt") {
    // The parser's JSON leaves out fields that are zero, so a missing location means the start and
    // a missing length means up to the end of the text. "SELECT 1;" has length 8, which drops the
    // semicolon. Both are byte offsets.
    size_t at = stmts[0].value("stmt_location", size_t(0));
    size_t len = stmts[0].value("stmt_len", size_t(0));
    if (at <= sql.size())
      w.calls.query = std::string(sql.substr(at, len ? len : std::string_view::npos));
  }
  return std::move(w.calls);
}

// A name without a schema passes on the name alone. For a query, pg_check_resolved later compares
// by oid, so a function called random in another schema does not pass there.
bool pg_harmless_volatile(const PgName& fn) {
  if (!fn.schema.empty() && fn.schema != "pg_catalog") return false;
  return std::find(std::begin(kHarmlessVolatile), std::end(kHarmlessVolatile), fn.name) !=
         std::end(kHarmlessVolatile);
}

namespace {

// The name is also written out inside kResolved, and the two must be changed together.
constexpr const char* kView = "omnidesk_resolved_calls";

// The harmless volatile built-ins, by signature in pg_catalog: the server
// answers their oids, so a function of another schema or overload never matches.
constexpr std::string_view kHarmlessSignatures[] = {
    "random()",
    "clock_timestamp()",
    "timeofday()",
    "gen_random_uuid()",
    "pg_sleep(double precision)",
    "pg_relation_size(regclass)",
    "pg_relation_size(regclass,text)",
    "pg_total_relation_size(regclass)",
    "pg_table_size(regclass)",
    "pg_indexes_size(regclass)",
    "pg_database_size(name)",
    "pg_database_size(oid)",
    "pg_tablespace_size(name)",
    "pg_tablespace_size(oid)",
};
// Stable built-ins that read the rows of tables and views named by their
// arguments, which the query's own dependencies do not show.
constexpr std::string_view kReadsByName[] = {
    "table_to_xml(regclass,boolean,boolean,text)",
    "table_to_xml_and_xmlschema(regclass,boolean,boolean,text)",
    "schema_to_xml(name,boolean,boolean,text)",
    "schema_to_xml_and_xmlschema(name,boolean,boolean,text)",
    "database_to_xml(boolean,boolean,text)",
    "database_to_xml_and_xmlschema(boolean,boolean,text)",
};

// Turns a list into one JSON text, so that it travels as a single parameter: "random()" becomes
// "pg_catalog.random()" in the array that the query unpacks.
template <size_t N>
std::string signatures(const std::string_view (&list)[N]) {
  core::Json out = core::Json::array();
  for (std::string_view s : list) out.push_back("pg_catalog." + std::string(s));
  return core::dump(out);
}

// Every function in the temporary view's query tree as the server stored it
// (the catalogue records no dependency on a built-in, so the tree itself is
// read), in the trees of the views and the row policies of every relation it
// reads and in the checks of every domain it casts to, however deep; with the operators' and
// aggregates' own functions: name, volatility, harmless, reads by name.
constexpr const char* kResolved = R"(
WITH RECURSIVE trees(tree) AS (
  SELECT r.ev_action::text FROM pg_catalog.pg_rewrite r
   WHERE r.ev_class = 'pg_temp.omnidesk_resolved_calls'::regclass
  UNION
  SELECT x.tree FROM trees
   CROSS JOIN LATERAL regexp_matches(trees.tree, ':(relid|resulttype) (\d+)', 'g') AS m
   CROSS JOIN LATERAL (
     SELECT r.ev_action::text FROM pg_catalog.pg_rewrite r
      WHERE m[1] = 'relid' AND r.ev_class = m[2]::oid
     UNION ALL
     SELECT p.polqual::text FROM pg_catalog.pg_policy p
      WHERE m[1] = 'relid' AND p.polrelid = m[2]::oid AND p.polqual IS NOT NULL
     UNION ALL
     SELECT c.conbin::text FROM pg_catalog.pg_constraint c
      WHERE m[1] = 'resulttype' AND c.contypid = m[2]::oid AND c.conbin IS NOT NULL) AS x(tree)
), ids(kind, id) AS (
  SELECT m[1], m[2]::oid FROM trees
   CROSS JOIN LATERAL regexp_matches(tree, ':(funcid|opfuncid|aggfnoid|winfnoid|opno) (\d+)', 'g') AS m
), called(fn) AS (
  SELECT id FROM ids WHERE kind <> 'opno'
  UNION
  SELECT unnest(ARRAY[o.oprcode::oid, o.oprrest::oid, o.oprjoin::oid]) FROM ids
   JOIN pg_catalog.pg_operator o ON o.oid = ids.id WHERE ids.kind = 'opno'
), fns(fn) AS (
  SELECT fn FROM called
  UNION
  SELECT unnest(ARRAY[a.aggtransfn::oid, a.aggfinalfn::oid, a.aggcombinefn::oid,
                      a.aggserialfn::oid, a.aggdeserialfn::oid, a.aggmtransfn::oid,
                      a.aggminvtransfn::oid, a.aggmfinalfn::oid])
   FROM called JOIN pg_catalog.pg_aggregate a ON a.aggfnoid = called.fn
)
SELECT n.nspname || '.' || p.proname, p.provolatile::text,
       p.oid < 16384 AND p.oid IN (SELECT pg_catalog.to_regprocedure(s)::oid
                                   FROM jsonb_array_elements_text($1::jsonb) s),
       p.oid < 16384 AND p.oid IN (SELECT pg_catalog.to_regprocedure(s)::oid
                                   FROM jsonb_array_elements_text($2::jsonb) s)
FROM fns JOIN pg_catalog.pg_proc p ON p.oid = fns.fn
 JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
ORDER BY 1)";

// The statement that files the query as the temporary view, when the server's
// grammar reads it as that one statement and nothing else.
core::Result<std::string> view_of(const std::string& query) {
  // The line breaks end a trailing "--" comment before it can swallow the closing bracket.
  // Selecting 1 from the query, rather than its columns, lets it have two columns of the same
  // name, which a view itself may not.
  std::string sql = fmt::format("CREATE TEMP VIEW {} AS SELECT 1 FROM (\n{}\n) AS q", kView, query);
  PgQueryParseResult parsed = pg_query_parse(sql.c_str());
  bool one_view = false;
  if (!parsed.error && parsed.parse_tree)
    if (auto j = core::parse_json(parsed.parse_tree)) {
      const auto& stmts = j->value("stmts", core::Json::array());
      // The joined text is parsed again because the query parsed alone does not show how it sits
      // between the brackets. If it closed the bracket early and went on with another statement,
      // there would be two statements here and the text is refused.
      one_view = stmts.size() == 1 && stmts[0].contains("stmt") && stmts[0]["stmt"].is_object() &&
                 stmts[0]["stmt"].contains("ViewStmt");
    }
  pg_query_free_parse_result(parsed);
  if (!one_view) return core::err(kNotRead);
  return sql;
}

}  // namespace

// SHOW and EXPLAIN leave the query empty and return at once. Otherwise the view has to be created
// first, on the same session, because kResolved looks it up in that session's temporary schema.
// PostgreSQL refuses CREATE VIEW in a read-only transaction, so the caller's must allow writes.
// Creating the view analyses and stores the query without running it.
core::Status pg_check_resolved(const Conn& c, const PgCalls& calls) {
  if (calls.query.empty()) return {};
  OD_ASSIGN(std::string view, view_of(calls.query));
  if (auto made = exec(c, view); !made)
    return core::errf("Sorgunun çağırdıkları sunucuda çözülemedi: {}", made.error());
  OD_ASSIGN(Cells rows,
            fetch_cells(c, kResolved, {signatures(kHarmlessSignatures), signatures(kReadsByName)}));
  auto text = [](const core::Json& v) { return v.is_string() ? v.get<std::string>() : ""; };
  for (const auto& r : rows) {
    if (r.size() < 4) continue;
    // A signature the server does not know resolves to null, and IN then answers null instead of
    // false for a function outside the list. Comparing with true reads that null as no.
    bool harmless = r[2] == true, reads_by_name = r[3] == true;
    // random is volatile but harmless and passes; nextval is volatile and not listed, so it is
    // refused; table_to_xml is refused although it is only stable. The rows are sorted by name, so
    // the refusal names the first in that order.
    if (reads_by_name || (text(r[1]) == "v" && !harmless))
      return core::errf(kOutsideEffect, text(r[0]));
  }
  return {};
}

core::Status pg_check_calls(const Conn& c, const PgCalls& calls) {
  if (calls.functions.empty() && calls.operators.empty()) return {};
  // Functions and operators go to the server in one query, as two JSON lists; the first column,
  // 'f' or 'o', keeps a name in one list from matching the other. An operator counts as volatile
  // when the function behind it is.
  core::Json fns = core::Json::array(), ops = core::Json::array();
  for (const auto& f : calls.functions) fns.push_back(f.name);
  for (const auto& o : calls.operators) ops.push_back(o.name);
  // Every overload in every schema: which one the server would pick is its own
  // choice, so any volatile one counts.
  OD_ASSIGN(Cells rows,
            fetch_cells(c,
                        "SELECT 'f', n.nspname, p.proname, p.provolatile FROM pg_catalog.pg_proc p "
                        "JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace WHERE p.proname "
                        "IN (SELECT jsonb_array_elements_text($1::jsonb)) UNION ALL "
                        "SELECT 'o', n.nspname, o.oprname, p.provolatile FROM "
                        "pg_catalog.pg_operator o JOIN pg_catalog.pg_proc p ON p.oid = o.oprcode "
                        "JOIN pg_catalog.pg_namespace n ON n.oid = o.oprnamespace WHERE o.oprname "
                        "IN (SELECT jsonb_array_elements_text($2::jsonb))",
                        {core::dump(fns), core::dump(ops)}));
  auto text = [](const core::Json& v) { return v.is_string() ? v.get<std::string>() : ""; };
  // A name passes when the catalogue has it and no matching row is volatile, or when it is
  // harmless. If a schema public held a volatile lower, a bare lower would be refused, while
  // pg_catalog.lower would pass because rows of other schemas are skipped.
  auto check = [&](const PgName& n, const char* what, bool harmless) -> core::Status {
    bool found = false, fine = true;
    for (const auto& r : rows) {
      if (r.size() < 4 || text(r[0]) != what || text(r[2]) != n.name) continue;
      if (!n.schema.empty() && text(r[1]) != n.schema) continue;
      found = true;
      // Anything but immutable or stable counts as volatile, and one such row settles it, whatever
      // rows follow.
      if (text(r[3]) != "i" && text(r[3]) != "s") fine = false;
    }
    if (found && (fine || harmless)) return {};
    return core::errf(kOutsideEffect, n.schema.empty() ? n.name : n.schema + "." + n.name);
  };
  for (const auto& f : calls.functions) OD_TRY(check(f, "f", pg_harmless_volatile(f)));
  // Operators have no harmless exceptions. They come after the functions, so a refused function is
  // the one reported when both fail.
  for (const auto& o : calls.operators) OD_TRY(check(o, "o", false));
  return {};
}

}  // namespace db
