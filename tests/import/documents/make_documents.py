#!/usr/bin/env python3
"""Writes the Tiled documents of tests/import/documents and what Quarnimport
must make of each.

    tests/import/documents/make_documents.py BUILD_DIR
    tests/import/documents/make_documents.py --expected

Each document is one ordinary edit of an exported area, saved by Tiled 1.8.2
itself (headless): the edit is made in a JSON map and Tiled writes the TMX
with --export-map, as it saves one. The XML layer is a TMX written here and
saved again by Tiled; the bare documents (no map element) are written here.
Every area holds the same grid: cell i has tile number (37 * i) % 3901.

For every document NAME.tmx, NAME.out is the exact console output of
`Quarnimport NAME.tmx NAME.q16` (from OUTCOMES below) and, where it imports,
NAME.q16 is the area's Q16 file, laid out here from the grid. --expected
writes only these (no Tiled, no build). Run by hand when a document is
added; the files are committed.
"""
import base64
import copy
import gzip
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))


def grid():
    return [(37 * i) % 3901 for i in range(1024)]


def q16(tiles):
    out = bytearray(2048)
    for r in range(32):
        for c in range(32):
            at = 8 * (16 * (r // 2) + c // 2) + 4 * (r % 2) + 2 * (c % 2)
            out[at:at + 2] = struct.pack(">H", tiles[32 * r + c])
    return bytes(out)


MERGE = "; an area has one, so merge them into one (Layer > Merge Layer Down)"
TO_CSV = "; set Tile Layer Format to CSV in the map properties"
FIRST = "; an area holds tiles of the map's first tileset only"
FLIPPED = (" is flipped or rotated; an area holds tiles as the tileset has them, so paint that cell again without "
           "flipping or rotating the tile")

# What Quarnimport reports for each document: None where it imports the
# area, else the problem after "Error reading Tiled file NAME.tmx: ".
OUTCOMES = {
    "exported": None,
    "resaved-lf": None,
    "resaved-crlf": None,
    "empty-layer-above": None,
    "groups-objects-images": None,  # the tile layer in a group; an empty one in another
    "bare-lf": None,                # no map element: read after the first marker
    "bare-crlf": None,
    "bare-layer-crlf": None,        # its layers are not looked at either
    "empty-layer-below": None,
    "map-properties": None,         # the data starts past offset 1024
    "embedded-tileset": None,
    "csv-property": None,           # a "csv" before the layer's
    "minimized": None,              # tiled --minimize: one line, no line ends in the CSV
    "quar16-twice": None,           # QUAR16.tsx at firstgid 1 and, unused, at 4033
    "layer-painted-above": "the map has 2 tile layers that hold tiles" + MERGE,
    "background-below": "the map has 2 tile layers that hold tiles" + MERGE,
    "three-layers-in-groups": "the map has 3 tile layers that hold tiles" + MERGE,
    "tileset-before-quar16": "the tileset QUAR16 has firstgid 17; it must be the map's first tileset, with firstgid 1",
    # Cells 100 .. 109 (row 3, columns 4 .. 13) from a second tileset, after
    # the shipped QUAR16.tsx (firstgid 4033) or one of 1024 tiles (1025).
    "second-tileset": "the tile at row 3, column 4 is tile 2 of the tileset 'Extra'" + FIRST,
    "second-tileset-small": "the tile at row 3, column 4 is tile 2 of the tileset 'Extra'" + FIRST,
    # The area's tileset as tiles.tsx at firstgid 17, after one of 16 tiles.
    "renamed-tileset": "the tile at row 0, column 0 is tile 0 of the tileset 'tiles.tsx'" + FIRST,
    "layer-32x33": "the tile layer 'Tile Layer 1' is 32 x 33 tiles; an area is 32 x 32",
    # Cell 70 (row 2, column 6) flipped horizontally, anti-diagonally only,
    # or rotated (anti-diagonally and horizontally).
    "flipped": "the tile at row 2, column 6" + FLIPPED,
    "flipped-anti-diagonally": "the tile at row 2, column 6" + FLIPPED,
    "rotated": "the tile at row 2, column 6" + FLIPPED,
    "map-64x64": "the map is 64 x 64 tiles; an area is 32 x 32",
    "map-64x32": "the map is 64 x 32 tiles; an area is 32 x 32",
    "map-32x33": "the map is 32 x 33 tiles; an area is 32 x 32",
    "map-40x40": "the map is 40 x 40 tiles; an area is 32 x 32",
    "infinite": "the map is infinite; an area is 32 x 32 tiles, so untick Infinite in the map properties",
    "base64": "the tile layer is stored as Base64 (uncompressed)" + TO_CSV,
    "base64-zlib": "the tile layer is stored as Base64 (zlib compressed)" + TO_CSV,
    "base64-gzip": "the tile layer is stored as Base64 (gzip compressed)" + TO_CSV,
    "base64-zstd": "the tile layer is stored as Base64 (Zstandard compressed)" + TO_CSV,
    "xml": "the tile layer is stored as XML (deprecated)" + TO_CSV,
}


def write_expected():
    area = q16(grid())
    for name, problem in OUTCOMES.items():
        if not os.path.exists(os.path.join(HERE, name + ".tmx")):
            sys.exit("no document " + name + ".tmx for its outcome")
        if problem is None:
            out = "        Sucessfully converted %s.tmx to %s.q16\n" % (name, name)
            with open(os.path.join(HERE, name + ".q16"), "wb") as f:
                f.write(area)
        else:
            out = "Error reading Tiled file %s.tmx: %s\n" % (name, problem)
            if os.path.exists(os.path.join(HERE, name + ".q16")):
                os.remove(os.path.join(HERE, name + ".q16"))
        with open(os.path.join(HERE, name + ".out"), "w", newline="\n") as f:
            f.write(out)
    for entry in os.listdir(HERE):
        if entry.endswith(".tmx") and entry[:-4] not in OUTCOMES:
            sys.exit("no outcome for " + entry)


def bmp(path, width=1024, height=1008):
    palette = b"".join(bytes([i, i, i, 0]) for i in range(256))
    header = 14 + 40 + len(palette)
    pixels = bytes(width * height)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", header + len(pixels), 0, 0, header))
        f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(pixels), 0, 0, 256, 0))
        f.write(palette + pixels)


class Tiled:
    def __init__(self, work):
        self.work = work
        runtime = os.path.join(work, "xdg-runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.chmod(runtime, 0o700)
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime,
                        XDG_CONFIG_HOME=os.path.join(work, "config"))

    def export(self, fmt, source, target):
        subprocess.run(["tiled", "--export-map", fmt, source, target], cwd=self.work, env=self.env, check=True)
        if not os.path.exists(os.path.join(self.work, target)):
            sys.exit("tiled wrote no " + target)


def tile_layer(layer_id, data, width=32, height=32, name=None, **more):
    layer = {"data": data, "height": height, "id": layer_id, "name": name or "Tile Layer %d" % layer_id,
             "opacity": 1, "type": "tilelayer", "visible": True, "width": width, "x": 0, "y": 0}
    layer.update(more)
    return layer


def group(layer_id, name, layers):
    return {"id": layer_id, "layers": layers, "name": name, "opacity": 1, "type": "group", "visible": True,
            "x": 0, "y": 0}


def resized(values, width, height):
    # Map > Resize Map keeps the cells at the top left; the new ones are
    # then painted with tile 2.
    return [values[32 * r + c] if r < 32 and c < 32 else 3 for r in range(height) for c in range(width)]


def raw_cells(values):
    return b"".join(struct.pack("<I", v) for v in values)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if sys.argv[1] == "--expected":
        write_expected()
        return
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="quarn-documents-")
    try:
        tiled = Tiled(work)
        with open(os.path.join(ROOT, "dist", "QUAR16.tsx")) as f:
            tileset = f.read().replace('source="QUAR16.png"', 'source="QUAR16.bmp"')
        with open(os.path.join(work, "QUAR16.tsx"), "w") as f:
            f.write(tileset)
        bmp(os.path.join(work, "QUAR16.bmp"))
        bmp(os.path.join(work, "extra.bmp"), 64, 64)  # 16 tiles
        with open(os.path.join(work, "area.q16"), "wb") as f:
            f.write(q16(grid()))
        # Quarnexport's exit status is 1 after success.
        if subprocess.run([os.path.join(build, "bin", "Quarnexport"), "area.q16", "exported.tmx"], cwd=work).returncode != 1:
            sys.exit("Quarnexport failed")
        tiled.export("tmx", "exported.tmx", "resaved-lf.tmx")
        tiled.export("json", "exported.tmx", "base.json")
        with open(os.path.join(work, "base.json")) as f:
            base = json.load(f)
        values = base["layers"][0]["data"]
        empty = [0] * 1024
        painted = [5 if 100 <= i < 110 else 0 for i in range(1024)]
        documents = {}

        def edit(name, change):
            m = copy.deepcopy(base)
            change(m)
            documents[name] = m

        def layers(*ls):
            return lambda m: m.update(layers=list(ls), nextlayerid=max(l["id"] for l in ls) + 1)

        edit("layer-painted-above", layers(tile_layer(1, values), tile_layer(2, painted)))
        edit("background-below", layers(tile_layer(2, [7] * 1024, name="Background"), tile_layer(1, values)))
        edit("three-layers-in-groups", layers(
            group(3, "Ground", [tile_layer(1, values), tile_layer(2, painted, name="Paint")]),
            group(5, "Top", [tile_layer(4, [9 if i % 100 == 0 else 0 for i in range(1024)], name="Detail")])))
        edit("empty-layer-below", layers(tile_layer(2, empty), tile_layer(1, values)))
        edit("empty-layer-above", layers(tile_layer(1, values), tile_layer(2, empty)))
        objects = {"draworder": "topdown", "id": 4, "name": "Object Layer 1", "opacity": 1, "type": "objectgroup",
                   "visible": True, "x": 0, "y": 0, "objects": [
                       {"height": 32, "id": 1, "name": "door", "rotation": 0, "type": "", "visible": True,
                        "width": 16, "x": 48, "y": 64},
                       {"id": 2, "name": "spawn", "point": True, "rotation": 0, "type": "", "visible": True,
                        "width": 0, "height": 0, "x": 100, "y": 200}]}
        image = {"id": 5, "image": "QUAR16.bmp", "name": "Image Layer 1", "opacity": 1, "type": "imagelayer",
                 "visible": True, "x": 0, "y": 0}

        def with_others(m):
            layers(group(3, "Ground", [tile_layer(1, values)]), objects, image,
                   group(6, "Overlay", [tile_layer(2, empty, name="Empty")]))(m)
            m["nextobjectid"] = 3

        edit("groups-objects-images", with_others)

        def tileset_before(m):
            m["tilesets"] = [{"columns": 4, "firstgid": 1, "image": "extra.bmp", "imageheight": 64,
                              "imagewidth": 64, "margin": 0, "name": "Extra", "spacing": 0, "tilecount": 16,
                              "tileheight": 16, "tilewidth": 16},
                             {"firstgid": 17, "source": "QUAR16.tsx"}]
            m["layers"][0]["data"] = [v + 16 for v in values]

        edit("tileset-before-quar16", tileset_before)

        extra = {"columns": 4, "firstgid": 4033, "image": "extra.bmp", "imageheight": 64, "imagewidth": 64,
                 "margin": 0, "name": "Extra", "spacing": 0, "tilecount": 16, "tileheight": 16, "tilewidth": 16}

        def second_tileset(m):
            # Cells 100 .. 109 (row 3, columns 4 .. 13) painted with tile 2 of a second tileset.
            m["tilesets"] = [{"firstgid": 1, "source": "QUAR16.tsx"}, extra]
            m["layers"][0]["data"] = [4035 if 100 <= i < 110 else v for i, v in enumerate(values)]

        edit("second-tileset", second_tileset)

        def second_tileset_small(m):
            # The same over a QUAR16.tsx of 1024 tiles (small/): the second
            # tileset starts at 1025; the area uses tiles 0 .. 1023.
            m["tilesets"] = [{"firstgid": 1, "source": "QUAR16.tsx"}, dict(extra, firstgid=1025)]
            m["layers"][0]["data"] = [1027 if 100 <= i < 110 else (v - 1) % 1024 + 1 for i, v in enumerate(values)]

        small = {"second-tileset-small": second_tileset_small}

        def renamed(m):
            # The area tileset as tiles.tsx after a tileset of 16 tiles.
            m["tilesets"] = [dict(extra, firstgid=1), {"firstgid": 17, "source": "tiles.tsx"}]
            m["layers"][0]["data"] = [v + 16 for v in values]

        edit("renamed-tileset", renamed)

        def taller_layer(m):
            layer = m["layers"][0]
            layer["height"] = 33
            layer["data"] = values + [3] * 32

        edit("layer-32x33", taller_layer)
        edit("quar16-twice", lambda m: m.update(tilesets=[{"firstgid": 1, "source": "QUAR16.tsx"},
                                                          {"firstgid": 4033, "source": "again/QUAR16.tsx"}]))
        # Tiled's flip flags: horizontal 0x80000000, vertical 0x40000000,
        # anti-diagonal 0x20000000; cell 70 is row 2, column 6.
        for name, flags in [("flipped", 0x80000000), ("rotated", 0xA0000000), ("flipped-anti-diagonally", 0x20000000)]:
            def flip(m, flags=flags):
                m["layers"][0]["data"] = [v | flags if i == 70 else v for i, v in enumerate(values)]
            edit(name, flip)
        for width, height in [(64, 64), (64, 32), (32, 33), (40, 40)]:
            def resize(m, width=width, height=height):
                m["width"], m["height"] = width, height
                layer = m["layers"][0]
                layer["width"], layer["height"] = width, height
                layer["data"] = resized(values, width, height)
            edit("map-%dx%d" % (width, height), resize)

        def infinite(m):
            m["infinite"] = True
            layer = m["layers"][0]
            del layer["data"]
            layer["chunks"] = [{"data": [values[32 * (y + r) + x + c] for r in range(16) for c in range(16)],
                                "height": 16, "width": 16, "x": x, "y": y} for y in (0, 16) for x in (0, 16)]
            layer["startx"] = layer["starty"] = 0

        edit("infinite", infinite)
        zstd = subprocess.run(["zstd", "-q", "-c"], input=raw_cells(values), capture_output=True, check=True).stdout
        for name, compression, data in [("base64", None, raw_cells(values)),
                                        ("base64-zlib", "zlib", zlib.compress(raw_cells(values))),
                                        ("base64-gzip", "gzip", gzip.compress(raw_cells(values))),
                                        ("base64-zstd", "zstd", zstd)]:
            def encode(m, compression=compression, data=data):
                layer = m["layers"][0]
                layer["data"] = base64.b64encode(data).decode()
                layer["encoding"] = "base64"
                if compression:
                    layer["compression"] = compression
            edit(name, encode)

        def properties(m):
            m["properties"] = [
                {"name": "area", "type": "int", "value": 0},
                {"name": "region", "type": "string", "value": "Lost Woods, north-west corner"},
                {"name": "music", "type": "string", "value": "forest theme, second variation"},
                {"name": "palette", "type": "file", "value": "palettes/lost_woods_day.pal"},
                {"name": "dark", "type": "bool", "value": False},
                {"name": "fog colour", "type": "color", "value": "#ff336699"},
                {"name": "scroll speed", "type": "float", "value": 1.25},
                {"name": "notes", "type": "string",
                 "value": "Edited in Tiled.\nThe stumps at the top are walls;\nthe path leads south."},
                {"name": "entrance north", "type": "string", "value": "area 128, column 12"},
                {"name": "entrance south", "type": "string", "value": "area 008, column 20"},
                {"name": "entrance west", "type": "string", "value": "none"},
                {"name": "entrance east", "type": "string", "value": "area 001, row 4"},
            ]
            m["layers"][0]["properties"] = [{"name": "collision", "type": "bool", "value": True}]

        edit("map-properties", properties)
        edit("csv-property", lambda m: m.update(properties=[{"name": "format", "type": "string", "value": "csv"}]))

        def embedded(m):
            m["tilesets"] = [{"columns": 64, "firstgid": 1, "image": "QUAR16.bmp", "imageheight": 1008,
                              "imagewidth": 1024, "margin": 0, "name": "QUAR16", "spacing": 0, "tilecount": 4032,
                              "tileheight": 16, "tilewidth": 16,
                              "tiles": [{"id": t, "properties": [{"name": "solid", "type": "bool", "value": True},
                                                                 {"name": "kind", "type": "string", "value": kind}]}
                                        for t, kind in [(0, "grass"), (1, "tree"), (2, "water"), (64, "rock"),
                                                        (65, "bush"), (128, "stump"), (3900, "last")]]}]

        edit("embedded-tileset", embedded)

        os.makedirs(os.path.join(work, "again"))
        shutil.copyfile(os.path.join(work, "QUAR16.tsx"), os.path.join(work, "again", "QUAR16.tsx"))
        shutil.copyfile(os.path.join(work, "QUAR16.tsx"), os.path.join(work, "tiles.tsx"))
        names = ["exported", "resaved-lf", "resaved-crlf", "xml", "minimized"]
        subprocess.run(["tiled", "--minimize", "--export-map", "tmx", "exported.tmx", "minimized.tmx"], cwd=work,
                       env=tiled.env, check=True)
        for name, m in documents.items():
            with open(os.path.join(work, name + ".json"), "w") as f:
                json.dump(m, f, indent=1)
            tiled.export("tmx", name + ".json", name + ".tmx")
            names.append(name)
        os.makedirs(os.path.join(work, "small"))
        with open(os.path.join(work, "small", "QUAR16.tsx"), "w") as f:
            f.write(tileset.replace('tilecount="4032"', 'tilecount="1024"').replace('height="1008"', 'height="256"'))
        bmp(os.path.join(work, "small", "QUAR16.bmp"), 1024, 256)
        bmp(os.path.join(work, "small", "extra.bmp"), 64, 64)
        for name, change in small.items():
            m = copy.deepcopy(base)
            change(m)
            with open(os.path.join(work, "small", name + ".json"), "w") as f:
                json.dump(m, f, indent=1)
            tiled.export("tmx", os.path.join("small", name + ".json"), os.path.join("small", name + ".tmx"))
            shutil.move(os.path.join(work, "small", name + ".tmx"), os.path.join(work, name + ".tmx"))
            names.append(name)

        # XML: Tiled reads a layer of tile elements and saves it in kind.
        with open(os.path.join(work, "resaved-lf.tmx")) as f:
            saved = f.read()
        start, end = saved.index('<data encoding="csv">'), saved.index("</data>")
        tiles = "".join('   <tile gid="%d"/>\n' % v if v else "   <tile/>\n" for v in values)
        with open(os.path.join(work, "xml-written.tmx"), "w") as f:
            f.write(saved[:start] + "<data>\n" + tiles + "  " + saved[end:])
        tiled.export("tmx", "xml-written.tmx", "xml.tmx")

        with open(os.path.join(work, "resaved-lf.tmx"), "rb") as f:
            lf = f.read()
        with open(os.path.join(work, "resaved-crlf.tmx"), "wb") as f:
            f.write(lf.replace(b"\n", b"\r\n"))

        for name in names:
            shutil.copyfile(os.path.join(work, name + ".tmx"), os.path.join(HERE, name + ".tmx"))

        # Documents without a map element: the marker, the cells, no XML around them.
        body = "\n".join(",".join(str(v) for v in values[32 * r:32 * r + 32]) + ("," if r < 31 else "")
                         for r in range(32)) + "\n"
        bare = {"bare-lf": '<data encoding="csv">\n' + body,
                "bare-crlf": ('<data encoding="csv">\n' + body).replace("\n", "\r\n"),
                "bare-layer-crlf": ('<layer width="64" height="64">\n <data encoding="csv">\n' + body +
                                    '</data>\n</layer>\n<layer>\n <data encoding="csv">\n' + body +
                                    "</data>\n</layer>\n").replace("\n", "\r\n")}
        for name, text in bare.items():
            with open(os.path.join(HERE, name + ".tmx"), "wb") as f:
                f.write(text.encode())
    finally:
        shutil.rmtree(work)
    write_expected()


if __name__ == "__main__":
    main()
