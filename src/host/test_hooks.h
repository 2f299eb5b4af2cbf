#pragma once
// Test builds only (OMNIDESK_TEST_HOOKS): commands that let the desktop tests
// emit a burst of events, close the window like the window manager does and
// read the window's state, and answer dialogs. Release builds install nothing.

namespace host {

void install_test_hooks();

// `test_dialog_respond` (test_hooks_dialogs.cpp); called by install_test_hooks.
void install_dialog_test_hooks();

}  // namespace host
