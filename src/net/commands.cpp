/*
 * Binds the network tools to command names on a router, each handler reading its arguments from
 * the call and passing them to one tool.
 */
#include "lib/router/router.h"
#include "net/net.h"

namespace net {

void register_commands(lib::Router& r) {
  using lib::Call;
  using lib::Json;
  r.add(
      {"net_ip_info", lib::Runs::task, {lib::text("query")}, {}, [](Call& c) -> core::Result<Json> {
         return ip_info(c.args.text("query"));
       }});
  r.add({"net_tcp_ping",
         lib::Runs::task,
         {lib::text("host"), lib::u16("port"), lib::u32("count")},
         {},
         [](Call& c) -> core::Result<Json> {
           // tcp_ping, like dns, returns plain Json that becomes a successful Result here, so a
           // failed attempt shows in the answer and not as a command error.
           return tcp_ping(c.args.text("host"), c.args.u16("port"), c.args.u32("count"));
         }});
  r.add({"net_dns", lib::Runs::task, {lib::text("name")}, {}, [](Call& c) -> core::Result<Json> {
           return dns(c.args.text("name"));
         }});
  r.add({"net_http",
         lib::Runs::task,
         {lib::text("url"), lib::text("method")},
         {},
         [](Call& c) -> core::Result<Json> {
           return http_probe(c.args.text("url"), c.args.text("method"));
         }});
}

}  // namespace net
