// One-way digests through GLib's GChecksum (linked here already with the
// secret service's library).
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t kSha256Size = 32;

// SHA-256 of len bytes at data.
void Sha256(const void* data, size_t len, uint8_t out[kSha256Size]);
