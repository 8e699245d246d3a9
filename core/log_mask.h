#pragma once
// Hides credentials (passwords, session secrets, access tokens) in texts
// that go to the log: request URLs, headers and answer bodies.

#include <cstddef>
#include <initializer_list>
#include <string>

#include "core/export.h"

// What a hidden value is replaced with.
LUMORA_API extern const char* const kMaskedValue;  // "***"

// Session keys, signatures and tokens keep this many characters in the log:
// enough to tell sessions apart, far too few to replay a request.
constexpr size_t kKeptSecretChars = 4;

// The value with everything after its first keep bytes replaced by
// kMaskedValue (the whole value when keep is 0); a UTF-8 character is kept
// whole or not at all.
LUMORA_API std::string MaskValue(const std::string& value, size_t keep = 0);

// The URL with the values of the named query items replaced (their first
// keep characters stay). Names match in any letter case and with their
// characters percent-encoded, as the service reads them; items are split at
// "&", ";", "?" and "#", so that no item hides inside another.
LUMORA_API std::string MaskQueryItems(const std::string& url,
                                      std::initializer_list<const char*> names, size_t keep = 0);
// The XML text with the contents of every element of the given names
// replaced (elements written <name>...</name>).
LUMORA_API std::string MaskXmlElements(const std::string& xml,
                                       std::initializer_list<const char*> names, size_t keep = 0);
// The JSON text with the values of every member of the given names replaced
// (string, number or literal values; the text stays JSON).
LUMORA_API std::string MaskJsonMembers(const std::string& json,
                                       std::initializer_list<const char*> names, size_t keep = 0);

// The answer body (XML when it starts with "<", else JSON) with the values
// of the members and the contents of the elements named like the session
// secrets (IsSessionSecretName) cut to their first kKeptSecretChars
// characters.
LUMORA_API std::string MaskSessionSecretMembers(const std::string& body);
// A body as every log line shows it: cut to what a line holds and
// MaskSessionSecretMembers applied, in wide characters; empty when the level
// is not logged.
LUMORA_API std::wstring LoggedBody(const std::string& body, int level);

// Header and query item names whose values replay a request or a sign-in:
// SessionKey, Signature, AppSignature, accessToken, eAccessToken,
// eKorvAccessToken, token, the QR code's uuid, paras and sign (any letter
// case).
LUMORA_API bool IsSessionSecretName(const std::string& name);
// The URL with the values of those query items cut to their first
// kKeptSecretChars characters (names matched as MaskQueryItems does).
LUMORA_API std::string MaskSessionSecrets(const std::string& url);

// An address as every log line shows it: MaskSessionSecrets applied, in
// wide characters for the log's formats.
LUMORA_API std::wstring LoggedUrl(const std::string& url);
LUMORA_API std::wstring LoggedUrl(const std::wstring& url);
