// CLauncherIcon: an image surface showing one of the graphic store's icon
// slots (0-31: the images the main window loads from the application's
// resources, e.g. slot 5 "check.png"), one slot per orientation. The
// image is fetched when first painted in an orientation and kept until the
// slot changes or the graphics are released.
#pragma once

#include <stdint.h>

#include "surf/surf_imagestore.h"

class CLauncherIcon : public CSurfImageStore {
 public:
  // Style the launcher gives its icons: fitted to the image's aspect
  // ratio and sized (SURF_IMAGE_FIT | 0x10000).
  static constexpr uint32_t kIconStyle = 0x30000;
  // Slot of the check mark ("check.png").
  static constexpr uint32_t kCheckSlot = 5;

  CLauncherIcon(CSurf* parent, uint32_t id, const CQVRect& rect0, const CQVRect& rect1);

  // A different slot is stored and the cached image dropped; the same slot
  // keeps it.
  void SetImageId(uint32_t slot) override;
  // The launcher's fade rule (LauncherFade).
  void SetAlphaAnimated(uint32_t alpha);
  // The four corner colours and SURF_IMAGE_CORNERS.
  void SetTintColor(uint32_t colour);
  // The largest centred rectangle of the image's aspect ratio inside rect;
  // rect itself when the slot is empty.
  CQVRect FitImageRect(const CQVRect& rect);

 protected:
  // The icon of the slot for an orientation (painting is the image
  // store's: refetched after an orientation change or a release, fitted
  // with SURF_IMAGE_FIT, through the saturation value).
  CDIBDC32* FetchItem(int index) override;
  // SURF_IMAGE_CORNERS alone tints an icon.
  bool TintsCorners() const override { return (m_style & SURF_IMAGE_CORNERS) != 0; }
};
