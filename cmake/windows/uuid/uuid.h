/* The three calls of libuuid the storage layer makes, over the Windows API:
 * random version 4 UUIDs from the system's cryptographic generator. */
#pragma once

#include <windows.h>

#include <bcrypt.h>
#include <stdio.h>

/* The RPC headers name their UUID type uuid_t with a macro. */
#undef uuid_t

typedef unsigned char uuid_t[16];

static inline void uuid_generate_random(uuid_t out) {
  /* The system's preferred generator cannot fail for a buffer this size. */
  BCryptGenRandom(NULL, out, 16, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  out[6] = (unsigned char)((out[6] & 0x0F) | 0x40); /* version 4 */
  out[8] = (unsigned char)((out[8] & 0x3F) | 0x80); /* RFC 4122 variant */
}

static inline void uuid_unparse_lower(const uuid_t in, char out[37]) {
  snprintf(out, 37, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", in[0], in[1], in[2], in[3],
           in[4], in[5], in[6], in[7], in[8], in[9], in[10], in[11], in[12], in[13], in[14], in[15]);
}
