#!/usr/bin/env python3
"""Lists the image names that a folder of design documents (Markdown) gives to the application's images.

Usage: list-names.py DOCS_FOLDER [--check NAMES_FILE]

A name is a quoted word that the text ties to an image or icon: "the image named "x"", "the icon "x"", "images "a",
"b" and "c"", a button's image column. Words that name classes, platform images or printf patterns are left out
(see SKIP). With --check, exits 1 and prints what NAMES_FILE lacks, so that a name added to the documents later is
caught; without it, prints the sorted names, one a line.
"""
import pathlib
import re
import sys

# Quoted words near "image"/"icon"/"illustration" (before or after, within one clause).
NEAR = re.compile(
    r'(?:image|icon|illustration|picture)s?\b[^.;:|()\n]{0,60}?((?:"[A-Za-z_][A-Za-z0-9_.-]*"(?:[^.;|\n"]{0,16})?)+)'
    r'|((?:"[A-Za-z_][A-Za-z0-9_.-]*"[ ,/and]*)+)\s*(?:image|icon)s?\b',
    re.IGNORECASE)
# A list of images after a colon: "Images by name (...): "a" (what it shows), "b" ...", "Button images: "a", "b"".
LISTED = re.compile(r'\b[Ii]mages\b(?: by name)?\s*(?:\([^)]*\))?:\s*(.*)')
WORD = re.compile(r'"([A-Za-z_][A-Za-z0-9_.-]*)"')
# Platform images, class and key names that such sentences also quote.
SKIP = re.compile(r'^(NS|CI|UI|Ky|Ovra|Fenlow|Hox|com\.|public\.|kUT|kCG|_)|\.(png|jpg|jpeg|gif|mp4|mov|json|txt|sqlite)$')
# Quoted words that such sentences give which are not image names: file types, record keys, font and data names,
# template keys of the album documents and words of the prose.
NOT_IMAGES = set("""
    AlbumConfig DisplayTitle IOBundleResourceFile ImageList Masters Orientation PingFangSC-Light PixelHeight PixelWidth
    arw date dng duration filter fldr folder heic iNodeNumber icon image imageFaceInfo images inDataErrorFiles
    inUntreatedFiles infaceModels jpeg jpg kTempleteItemImagePrefix_ lesser mutable nef nodetypes otherwise place raw
    release seleced_itemArray selected_image_model selected_images_count smaller subTitle thumbnail title trash
    undefined userAddingTime video videos zip primary_anims clip_enable full_enable more
    back_expand_h0 back_expand_h1 back_expand_v0 back_expand_v1 inputMessage map_view
""".split())


def names(folder):
    found = set()
    for doc in sorted(pathlib.Path(folder).glob('*.md')):
        for line in doc.read_text(encoding='utf-8').splitlines():
            quoted = [m.group(1) or m.group(2) or '' for m in NEAR.finditer(line)]
            quoted += [m.group(1) for m in LISTED.finditer(line)]
            for text in quoted:
                for w in WORD.findall(text):
                    if not SKIP.search(w) and w not in NOT_IMAGES and len(w) > 2:
                        found.add(w)
    return sorted(found)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    listed = names(argv[1])
    if len(argv) == 4 and argv[2] == '--check':
        have = {l.split()[0] for l in pathlib.Path(argv[3]).read_text().splitlines() if l.strip() and not l.startswith('#')}
        missing = [n for n in listed if n not in have]
        for n in missing:
            print(n)
        return 1 if missing else 0
    print('\n'.join(listed))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
