"""The built-in skin's generator: the picture manifest, the drawing recipes, the style
texts, the keyboard layout files and the package writer used by tools/make_skin.py."""
