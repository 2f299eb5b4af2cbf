/*
 * Registers the voice commands on the router. Each entry pairs a command name with the place it
 * runs, its argument list, the states it names and a lambda that unpacks the call into one voice
 * function. The lambdas keep no state of their own: all of it sits in the VoiceState fetched from
 * the app. Functions that return a status go through null_or_error, void ones answer null, and
 * only voice_devices and voice_connect answer data.
 */
#include "voice/voice.h"

namespace voice {

void register_commands(lib::Router& r) {
  using lib::Call;
  using lib::Runs;
  using lib::null_or_error;
  // Runs as a task because set_devices can block: with a session open it waits up to 1 s for the
  // old send loop and then up to 5 s for the new engine. An absent name selects the default
  // device.
  r.add({"voice_set_devices",
         Runs::task,
         {lib::optional(lib::text("input")), lib::optional(lib::text("output"))},
         {"VoiceState"},
         [](Call& c) -> core::Result<core::Json> {
           return null_or_error(
               set_devices(c.app.state<VoiceState>(),
                           DevicePair{c.args.opt_text("input"), c.args.opt_text("output")}));
         }});
  r.add({"voice_devices", Runs::main_thread, {}, {}, [](Call&) -> core::Result<core::Json> {
           return devices();
         }});
  // Sends a packet to the server and fails without a session, whereas voice_set_muted only flips a
  // local flag.
  r.add({"voice_mute_player",
         Runs::task,
         {lib::text("userId"), lib::boolean("mute")},
         {"VoiceState"},
         [](Call& c) -> core::Result<core::Json> {
           return null_or_error(mute_player(c.app.state<VoiceState>(), c.args.text("userId"),
                                            c.args.boolean("mute")));
         }});
  r.add({"voice_set_volume",
         Runs::main_thread,
         {lib::text("userId"), lib::number("volume")},
         {"VoiceState"},
         [](Call& c) -> core::Result<core::Json> {
           // set_volume clamps to 0 to 2, so a request of 3.5 becomes a gain of 2.0.
           set_volume(c.app.state<VoiceState>(), c.args.text("userId"), c.args.number("volume"));
           return core::Json(nullptr);
         }});
  r.add({"voice_set_deafened",
         Runs::main_thread,
         {lib::boolean("deafened")},
         {"VoiceState"},
         [](Call& c) -> core::Result<core::Json> {
           set_deafened(c.app.state<VoiceState>(), c.args.boolean("deafened"));
           return core::Json(nullptr);
         }});
  r.add({"voice_set_muted",
         Runs::main_thread,
         {lib::boolean("muted")},
         {"VoiceState"},
         [](Call& c) -> core::Result<core::Json> {
           set_muted(c.app.state<VoiceState>(), c.args.boolean("muted"));
           return core::Json(nullptr);
         }});
  r.add({"voice_disconnect",
         Runs::task,
         {},
         {"application", "VoiceState"},
         [](Call& c) -> core::Result<core::Json> {
           disconnect(c.app, c.app.state<VoiceState>());
           return core::Json(nullptr);
         }});
  r.add({"voice_leave",
         Runs::task,
         {},
         {"application", "VoiceState"},
         [](Call& c) -> core::Result<core::Json> {
           return null_or_error(leave(c.app, c.app.state<VoiceState>()));
         }});
  r.add({"voice_join",
         Runs::task,
         {lib::text("roomId"), lib::optional(lib::text("password")),
          lib::optional(lib::u16("maxUsers"))},
         {"application", "VoiceState"},
         [](Call& c) -> core::Result<core::Json> {
           return null_or_error(join(c.app, c.app.state<VoiceState>(), c.args.text("roomId"),
                                     c.args.opt_text("password"), c.args.opt_u16("maxUsers")));
         }});
  r.add({"voice_connect",
         Runs::task,
         {lib::text("host"), lib::u16("port"), lib::text("apiKey"), lib::text("apiSecret"),
          lib::text("userId"), lib::text("displayName")},
         {"application", "VoiceState"},
         [](Call& c) -> core::Result<core::Json> {
           // The values are positional and five of the six are text, so swapping two of them would
           // still compile.
           ConnectArgs a{c.args.text("host"),   c.args.u16("port"),
                         c.args.text("apiKey"), c.args.text("apiSecret"),
                         c.args.text("userId"), c.args.text("displayName")};
           OD_ASSIGN(auto token, connect(c.app, c.app.state<VoiceState>(), a));
           return core::Json(token);
         }});
}

}  // namespace voice
