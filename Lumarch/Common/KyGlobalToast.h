#pragma once
// A message for the user from code that has no window of its own (a background upload, a service): posted on the
// default notification centre, on the main queue, with the user information {"content": std::string}; the main
// window shows the text as a toast.
inline constexpr const char* KyNGlobalToastNotification = "KyNGlobalToastNotification";
