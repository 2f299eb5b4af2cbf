/*
 * Pins down which IPC request heads ipc_refusal lets through and the exact text it gives for the
 * others. Both tests start from the head made by bridge(), which is acceptable as it stands, and
 * alter it per case. A refused case thus fails for the reason its row names, not for some other
 * field. No web view is needed, since the head is a plain struct of strings.
 */
#include "host/bridge.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// Without a trailing slash, as in AppContext::app_origin; the look-alike host below relies on this
// text being a prefix of its referer.
const std::string kApp = "omnidesk://localhost";

// What the bridge script of the top document sends.
IpcRequestHead bridge() {
  // The null is the Origin field: an absent Origin is acceptable as long as the Referer lies
  // inside the app. The pointers refer to string literals, so copies of the head stay valid.
  return {"POST", "application/json", "1", nullptr, "omnidesk://localhost/storage/files"};
}

TEST(Ipc, TheBridgeOfTheTopDocumentIsHeard) {
  struct Case {
    const char* what;
    IpcRequestHead head;
  };
  IpcRequestHead raw = bridge();
  raw.content_type = "application/octet-stream";
  IpcRequestHead with_origin = bridge();
  with_origin.origin = "omnidesk://localhost";
  IpcRequestHead params = bridge();
  // Leading space, mixed case and a parameter all at once: the value has to be reduced to
  // "application/json" before it is compared.
  params.content_type = " Application/JSON ; charset=utf-8";
  IpcRequestHead root = bridge();
  // The shortest referer inside the app, just the origin and a slash.
  root.referer = "omnidesk://localhost/";
  for (const Case& c :
       {Case{"json", bridge()}, Case{"raw bytes", raw}, Case{"own origin", with_origin},
        Case{"type parameters", params}, Case{"the first page", root}})
    EXPECT_EQ(ipc_refusal(c.head, kApp), "") << c.what;
}

// The rows cover the checks in turn: method, content type, marker, then sender. Several are near
// misses that a looser comparison would let in: "application/jsonx" would pass a prefix test, and
// the blob referer contains the app origin, though not at its start.
TEST(Ipc, EverythingElseIsRefused) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(IpcRequestHead&);
    const char* refusal;
  };
  const Case cases[] = {
      {"GET", [](IpcRequestHead& h) { h.method = "GET"; }, "IPC needs POST"},
      {"no method", [](IpcRequestHead& h) { h.method = nullptr; }, "IPC needs POST"},
      {"a text/plain form", [](IpcRequestHead& h) { h.content_type = "text/plain"; },
       "IPC refused: not the bridge's content type"},
      {"an urlencoded form",
       [](IpcRequestHead& h) { h.content_type = "application/x-www-form-urlencoded"; },
       "IPC refused: not the bridge's content type"},
      {"a multipart form",
       [](IpcRequestHead& h) { h.content_type = "multipart/form-data; boundary=x"; },
       "IPC refused: not the bridge's content type"},
      {"a JSON look-alike", [](IpcRequestHead& h) { h.content_type = "application/jsonx"; },
       "IPC refused: not the bridge's content type"},
      {"no content type", [](IpcRequestHead& h) { h.content_type = nullptr; },
       "IPC refused: not the bridge's content type"},
      {"no marker", [](IpcRequestHead& h) { h.marker = nullptr; }, "IPC refused: not the bridge"},
      {"another marker", [](IpcRequestHead& h) { h.marker = "0"; }, "IPC refused: not the bridge"},
      {"an opaque origin", [](IpcRequestHead& h) { h.origin = "null"; },
       "IPC refused: not the app's own page"},
      {"a foreign origin", [](IpcRequestHead& h) { h.origin = "https://evil.org"; },
       "IPC refused: not the app's own page"},
      {"no referer", [](IpcRequestHead& h) { h.referer = nullptr; },
       "IPC refused: not the app's own page"},
      {"no referer with the app's origin",
       [](IpcRequestHead& h) {
         // The app's own Origin does not make up for a missing Referer, so this row changes two
         // fields.
         h.origin = "omnidesk://localhost";
         h.referer = nullptr;
       },
       "IPC refused: not the app's own page"},
      {"a look-alike host", [](IpcRequestHead& h) { h.referer = "omnidesk://localhost.evil/"; },
       "IPC refused: not the app's own page"},
      {"a foreign referer", [](IpcRequestHead& h) { h.referer = "https://evil.org/"; },
       "IPC refused: not the app's own page"},
      {"a srcdoc referer", [](IpcRequestHead& h) { h.referer = "about:srcdoc"; },
       "IPC refused: not the app's own page"},
      {"a blob referer",
       [](IpcRequestHead& h) { h.referer = "blob:omnidesk://localhost/5d3c0c6e"; },
       "IPC refused: not the app's own page"},
  };
  for (const Case& c : cases) {
    // A fresh head for each row keeps one row's change from leaking into the next.
    IpcRequestHead head = bridge();
    c.change(head);
    EXPECT_EQ(ipc_refusal(head, kApp), c.refusal) << c.what;
  }
}

}  // namespace
}  // namespace host
