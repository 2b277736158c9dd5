#pragma once
// Who the program is: the reverse-domain identifier that names the per-user data folder, and the
// product name shown in titles. The editor, the tests and the temporary-folder guard all read
// these.

inline constexpr char APP_IDENTIFIER[] = "org.tilegrove.Tilegrove";
inline constexpr char APP_PRODUCT_NAME[] = "Tilegrove";

// Sets the application name to APP_IDENTIFIER (Qt derives the data folder from it). Call right
// after the application object exists.
void applyAppIdentity();
