#!/usr/bin/env python3
"""Writes the folder package of the dynamic-light tests: the floor-and-box map, a white
texture, the default light shaders, whose attenuation images are ramps made here, and two
more point-light shaders: "lights/lighttestWhite", the default one without a colour
generator, "lights/lighttestNoXY", with a falloff image alone, and
"lights/lighttestMissingZ" and "lights/lighttestMissingXY", which name an image the package
does not have.

  light_test_pak.py DIR     writes the package below DIR

The images are written from their own formulas, so the tests' references read them back
from the package rather than from the renderer:
  lights/pointXY.png      64 x 64 grey, 255 (1 - 2 d) clamped at 0, d the distance of the
                          texel centre from the image centre in texture units
  lights/pointZ.png       64 x 1 grey, 255 (1 - |2 r - 1|), r the texel centre
  lights/projectedXY.png  the same as pointXY
  lights/projectedZ.png   64 x 1 grey, 255 (1 - r)
  textures/lighttest/white.png   8 x 8 white, the map's only surface shader
"""

import os
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
BSP_TOOL_DIR = os.path.join(HERE, "..", "..", "..", "collision", "testdata")
SIZE = 64

SHADERS = """lights/defaultPointLight
{
	nomipmaps
	lightFalloffImage lights/pointZ.png
	{
		stage attenuationMapXY
		clampmap lights/pointXY.png
		rgbGen entity
	}
}

lights/defaultProjectedLight
{
	nomipmaps
	lightFalloffImage lights/projectedZ.png
	{
		stage attenuationMapXY
		clampmap lights/projectedXY.png
		rgbGen entity
	}
}

lights/lighttestWhite
{
	nomipmaps
	lightFalloffImage lights/pointZ.png
	{
		stage attenuationMapXY
		clampmap lights/pointXY.png
	}
}

lights/lighttestNoXY
{
	nomipmaps
	lightFalloffImage lights/pointZ.png
}

lights/lighttestMissingZ
{
	nomipmaps
	lightFalloffImage lights/missing.png
	{
		stage attenuationMapXY
		clampmap lights/pointXY.png
		rgbGen entity
	}
}

lights/lighttestMissingXY
{
	nomipmaps
	lightFalloffImage lights/pointZ.png
	{
		stage attenuationMapXY
		clampmap lights/missing.png
		rgbGen entity
	}
}
"""


def radial():
    image = Image.new("L", (SIZE, SIZE))
    for y in range(SIZE):
        for x in range(SIZE):
            d = (((x + 0.5) / SIZE - 0.5) ** 2 + ((y + 0.5) / SIZE - 0.5) ** 2) ** 0.5
            image.putpixel((x, y), round(255 * max(0.0, 1.0 - 2.0 * d)))
    return image


def ramp(law):
    image = Image.new("L", (SIZE, 1))
    for x in range(SIZE):
        image.putpixel((x, 0), round(255 * law((x + 0.5) / SIZE)))
    return image


def main(root):
    for folder in ("maps", "lights", "scripts", "textures/lighttest"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    # The map tool is read from the source tree, which gets no bytecode cache of it.
    sys.dont_write_bytecode = True
    sys.path.insert(0, BSP_TOOL_DIR)
    import bsp_tool
    with open(os.path.join(root, "maps", "lighttest.bsp"), "wb") as stream:
        stream.write(bsp_tool.write_floor_map("textures/lighttest/white"))
    Image.new("RGB", (8, 8), (255, 255, 255)).save(os.path.join(root, "textures/lighttest/white.png"))
    radial().save(os.path.join(root, "lights/pointXY.png"))
    radial().save(os.path.join(root, "lights/projectedXY.png"))
    ramp(lambda r: 1.0 - abs(2.0 * r - 1.0)).save(os.path.join(root, "lights/pointZ.png"))
    ramp(lambda r: 1.0 - r).save(os.path.join(root, "lights/projectedZ.png"))
    with open(os.path.join(root, "scripts", "lighttest.shader"), "w") as stream:
        stream.write(SHADERS)


if __name__ == "__main__":
    main(sys.argv[1])
