"""Writes drawings shaped like those that reach a user from the field, in three DXF versions: long
UTF-8 texts, extended data with long binary groups, layers named like sections, polylines on coloured
layers, a block that inserts itself, a 40-deep chain of blocks and dashed lines far longer than any
window. Beside each drawing NAME.dxf it writes NAME.expect: one line per entity of the model space,
in file order, "kind layer colour". Usage: make_field_drawings.py OUTPUT_DIRECTORY"""
import sys

import ezdxf

CHAIN_DEPTH = 40
DASHED_LINES = 20


def fill(doc):
    modern = doc.dxfversion > "AC1009"
    doc.appids.new("RKVTEST")
    # The drawing's own DASHED: a gap of 1 and a dash of 2, unlike the predefined one.
    doc.linetypes.add("DASHED", pattern=[3.0, -1.0, 2.0], description="gap and dash")
    doc.layers.add("BLOCKS", color=1)
    doc.layers.add("ENTITIES_OLD", color=2)
    doc.layers.add("CONTOUR_10", color=3)
    doc.layers.add("CONTOUR_20", color=4)
    doc.layers.add("DASHES", color=5, linetype="DASHED")
    doc.layers.add("NOTES", color=6)

    # SELF inserts itself and OTHER; OTHER inserts SELF again.
    self_block = doc.blocks.new(name="SELF")
    self_block.add_line((0, 0), (1, 0), dxfattribs={"layer": "BLOCKS", "color": 6})
    self_block.add_blockref("SELF", (0.5, 0.5))
    self_block.add_blockref("OTHER", (0, 2))
    other = doc.blocks.new(name="OTHER")
    other.add_line((0, 0), (0, 1), dxfattribs={"layer": "ENTITIES_OLD"})
    other.add_blockref("SELF", (3, 0))
    for level in range(CHAIN_DEPTH):
        chain = doc.blocks.new(name=f"CHAIN{level}")
        chain.add_line((1, 1), (1, 2), dxfattribs={"layer": "CONTOUR_10"})
        if level + 1 < CHAIN_DEPTH:
            chain.add_blockref(f"CHAIN{level + 1}", (0.2, 0.1))

    msp = doc.modelspace()
    msp.add_line((0, 0), (10, 5), dxfattribs={"layer": "ENTITIES_OLD", "color": 2})
    msp.add_text("Straße über Brücke " * 16, dxfattribs={"layer": "NOTES", "insert": (1, 1), "height": 0.2})
    if modern:
        note = ("Lärmschutzwand Höhe ≈ 4,5 m über Gelände → Ø 0,3 m Pfosten ± 2 cm, Ω; " * 6)[:300]
        mtext = msp.add_mtext(note, dxfattribs={"layer": "NOTES", "color": 7, "char_height": 0.2})
        mtext.set_location((2, 8))
    tagged = msp.add_line((0, 9), (12, 9), dxfattribs={"layer": "BLOCKS", "color": 1})
    tagged.set_xdata("RKVTEST", [(1000, "long string " * 20), (1004, bytes(range(256)) * 2),
                                 (1040, 3.5), (1004, b"\x00\xff" * 200)])
    contour_10 = [(0, 0), (3, 1), (6, 0.5), (9, 2)]
    contour_20 = [(0, 4), (4, 5), (8, 4.5), (11, 6)]
    if modern:
        msp.add_lwpolyline(contour_10, dxfattribs={"layer": "CONTOUR_10", "color": 3})
        msp.add_lwpolyline(contour_20, dxfattribs={"layer": "CONTOUR_20"})
    else:
        msp.add_polyline2d(contour_10, dxfattribs={"layer": "CONTOUR_10", "color": 3})
        msp.add_polyline2d(contour_20, dxfattribs={"layer": "CONTOUR_20"})
    msp.add_blockref("SELF", (2, 2), dxfattribs={"layer": "BLOCKS"})
    msp.add_blockref("OTHER", (6, 2), dxfattribs={"layer": "ENTITIES_OLD"})
    msp.add_blockref("CHAIN0", (0, 0), dxfattribs={"layer": "CONTOUR_10"})
    for i in range(DASHED_LINES):
        y = 0.2 + 0.4 * i
        msp.add_line((6 - 277500, y), (6 + 277500, y), dxfattribs={"layer": "DASHES", "linetype": "DASHED"})
    msp.add_circle((5, 5), 2, dxfattribs={"layer": "BLOCKS", "color": 4})


def main():
    out = sys.argv[1]
    for version, name in (("R12", "field_r12"), ("R2000", "field_r2000"), ("R2018", "field_r2018")):
        doc = ezdxf.new(version)
        fill(doc)
        doc.saveas(f"{out}/{name}.dxf")
        with open(f"{out}/{name}.expect", "w", encoding="ascii") as expect:
            for e in doc.modelspace():
                expect.write(f"{e.dxftype()} {e.dxf.layer} {e.dxf.get('color', 256)}\n")


if __name__ == "__main__":
    main()
