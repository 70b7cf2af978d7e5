#include "launcher/launchertext.h"

#include "surf/surf_text.h"
#include "surf/surf_vbo.h"

CLauncherText::CLauncherText(CSurf* parent, const CQVString& text, uint32_t style,
                             uint32_t alignment)
    : CLauncherSurf(parent) {
  int32_t size = 16;
  uint32_t colour = 0xFFFFFF;
  switch (style) {
    case 1:
      size = 20;
      break;
    case 2:
      size = 14;
      colour = 0xFF7800;
      break;
    case 3:
      size = 14;
      colour = 0x00FF00;
      break;
    default:
      break;
  }
  const CQVRect unit(0, 0, 1, 1);
  m_text = new CSurfText(this, NextSurfaceID(), unit, unit, 6);
  m_text->SetText(text);
  m_text->SetAlignment(alignment);
  m_text->SetLineHeights(LauncherScale(size));
  m_text->SetColour(colour);
  AddChild(m_text);
}

void CLauncherText::SetText(const CQVString& text) {
  m_text->SetText(text);
  m_text->Invalidate();
}

CQVString CLauncherText::GetText() const {
  return m_text->GetText();
}

int32_t CLauncherText::GetFontSize() const {
  return m_text->GetLineHeight(0);
}

void CLauncherText::SetFontSize(int32_t size) {
  m_text->SetLineHeights(size);
  m_text->SetFlags(m_text->GetFlags() | CSurfText::kFlagStale);
}

void CLauncherText::SetTextColor(uint32_t colour) {
  m_text->SetColour(colour);
  m_text->SetFlags(m_text->GetFlags() | CSurfText::kFlagStale);
}

void CLauncherText::SetWrapped(uint32_t lines) {
  m_text->SetLayoutMode(CSurfText::LAYOUT_WRAP);
  m_text->SetMaxLines(lines);
  m_text->SetFlags(m_text->GetFlags() | CSurfText::kFlagStale);
}

void CLauncherText::GetSize(int index, int32_t* width, int32_t* height) {
  m_text->GetSize(index, width, height);
}

int CLauncherText::Layout(const CQVRect& rect, int index) {
  m_text->SetRect(index, rect, 0);
  return 1;
}

// --- CHzSeparator -----------------------------------------------------------------

void CHzSeparator::MakeVertices(SurfVertexRecord out[kVertices]) {
  const int32_t xs[4] = {0, 100, 900, 1000};
  const uint32_t colours[4] = {0x30FFFFFFu, 0x5AFFFFFFu, 0x5AFFFFFFu, 0x30FFFFFFu};
  for (int i = 0; i < kVertices; ++i) {
    out[i].xMode = out[i].yMode = 2;
    out[i].x = xs[i / 2];
    out[i].y = (i % 2) ? 1000 : 0;
    out[i].colour = colours[i / 2];
    out[i].reserved = 0;
  }
}

CHzSeparator::CHzSeparator(CSurf* parent) : CLauncherSurf(parent) {
  const CQVRect unit(0, 0, 1, 1);
  m_strip = new CSurfVBO(this, NextSurfaceID(), unit, unit);
  SurfVertexRecord vertices[kVertices];
  MakeVertices(vertices);
  m_strip->SetVertices(1, 1, 0, vertices, kVertices);
  AddChild(m_strip);
}

int CHzSeparator::Layout(const CQVRect& rect, int index) {
  m_strip->SetRect(index, rect, 0);
  return 1;
}
