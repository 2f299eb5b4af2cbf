/*
 * Adds three commands to the router that pass their text arguments to the arc functions and hand
 * back the result or its error text.
 */
#include "archive/archive.h"
#include "archive/formats.h"
#include "lib/router/router.h"

namespace archive {

void register_commands(lib::Router& r) {
  using lib::Call;
  using lib::Json;
  r.add({"archive_create",
         lib::Runs::task,
         {lib::text("format"), lib::text("output"), lib::text_list("items")},
         {},
         [](Call& c) -> core::Result<Json> {
           OD_TRY(arc::create(c.args.text("format"), c.args.text("output"),
                              c.args.text_list("items")));
           // Success has no data to report, so the answer is an empty Json, which dumps as null.
           return Json();
         }});
  r.add({"archive_extract",
         lib::Runs::task,
         {lib::text("path"), lib::text("dest")},
         {},
         [](Call& c) -> core::Result<Json> {
           // A failed extraction leaves here with its error, so n is a real count.
           OD_ASSIGN(uint32_t n, arc::extract(c.args.text("path"), c.args.text("dest")));
           return n;
         }});
  r.add({"archive_list",
         lib::Runs::task,
         {lib::text("path")},
         {},
         [](Call& c) -> core::Result<Json> { return arc::list(c.args.text("path")); }});
}

}  // namespace archive
