// Where image entities get their pictures: resource images named by 16-byte
// digests. The plan model sees an image only as a reference-counted item that
// can give a texture on the render thread; the source behind it (the graphic
// store and the resource cache) is installed once at start-up.
//
// Threads: the source is called from the thread that reads a layout; a
// texture is asked for on the render thread only.
#pragma once

#include <stdint.h>

#include "plan/plangl.h"
#include "util/qvstring.h"

class CPlanImage {
 public:
  virtual void AddRef() = 0;
  // Drops one reference; the item goes with the last.
  virtual void Release() = 0;
  // The item's texture, made on first use; false when it cannot be made.
  virtual bool GetTexture(PlanTexture* out) = 0;

 protected:
  virtual ~CPlanImage() {}
};

class CPlanImageSource {
 public:
  virtual ~CPlanImageSource() {}
  // The shared image of a resource (loaded into the store when absent); the
  // caller receives one reference of its own. Null when the resource is
  // missing or cannot be kept.
  virtual CPlanImage* FindResourceItem(const uint8_t digest[16]) = 0;
  // A private image decoded from the resource cache (PNG or JPEG resources
  // only); the caller owns its one reference. Null on any failure.
  virtual CPlanImage* LoadResourceImage(const uint8_t digest[16]) = 0;
};

// The installed source: the graphic store's unless another was installed
// (null puts the store's back).
CPlanImageSource* GetPlanImageSource();
void SetPlanImageSource(CPlanImageSource* source);
// The graphic store and the resource cache of the running client.
CPlanImageSource* GetPlanStoreImageSource();

// Describes a store item's texture object (name, alpha, extents); installed
// by the GL layer, which owns that type. Without it no store image has a
// texture, so image entities draw nothing.
class CGLDIB;
using PlanTextureDescriber = bool (*)(CGLDIB* texture, PlanTexture* out);
void SetPlanTextureDescriber(PlanTextureDescriber describe);

// The first 32 characters of a digest text as 16 bytes, two hexadecimal
// digits each; false for a text of fewer than 32 characters.
bool PlanDigestFromText(const CQVString& text, uint8_t digest[16]);

// Releases `image` and puts in its place the image a digest text names (the
// store's shared item, or a private decoded copy), or null.
void ReplacePlanImage(CPlanImage*& image, const CQVString& digestText, bool shared);
