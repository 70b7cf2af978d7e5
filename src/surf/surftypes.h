// The type-code table of the surface-definition reader: which class a record
// of a given type code builds. The surface core registers its own codes; the
// widget work registers further ones at start-up. Codes without an entry go
// to the parent's CSurf::CreateChild.
#pragma once

#include <stdint.h>

class CQVRect;
class CSurf;

using SurfFactory = CSurf* (*)(CSurf* parent, uint32_t id, const CQVRect& rect0,
                               const CQVRect& rect1, uint32_t code);

// Adds or replaces the factory of a code (0..255); a null factory removes it.
// Call at start-up, before messages are read.
void RegisterSurfType(uint32_t code, SurfFactory factory);
// Null when the code has no entry.
SurfFactory FindSurfType(uint32_t code);
