#pragma once
// The fixed description of the program: identity, the window, the origins
// the page talks to and the update settings. Built once before the event loop.

#include <string>

#include "core/result.h"

namespace host {

struct WindowSpec {
  std::string label = "main";
  std::string title = "Mirola Omnidesk";
  int width = 1280, height = 800;
  int min_width = 360, min_height = 600;
};

struct AppContext {
  std::string product_name = "Mirola Omnidesk";
  std::string identifier = "com.mirola.omnidesk";
  std::string version;  // "0.1.2"
  int major = 0, minor = 0, patch = 0;
  std::string app_origin = "omnidesk://localhost";
  std::string api_origin;  // "https://api.mirola.app", or OMNIDESK_API_ORIGIN
  std::string web_origin;  // "https://mirola.app", or OMNIDESK_WEB_ORIGIN
  std::string deep_link_scheme = "mirola";
  std::string update_pubkey;  // Base64 minisign public-key file text
  WindowSpec window;

  // The host of web_origin: fetches may go to it and any of its subdomains.
  std::string maker_domain() const;
  // The version compared as major, minor, patch.
  bool older_than(int major, int minor, int patch) const;
};

// Parses the compiled-in settings and the origin overrides. An error is the
// reason the context cannot be built.
core::Result<AppContext> build_context();

// The context built at start; valid once the start has built it.
const AppContext& app_context();
void set_app_context(AppContext ctx);

// Parses "MAJOR.MINOR.PATCH" with an optional "-pre"/"+build" suffix.
bool parse_semver(const std::string& text, int& major, int& minor, int& patch);

}  // namespace host
