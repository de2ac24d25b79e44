"""Writes sample drawings with one entity of every kind the kernel reads (and some it skips) in
two DXF versions, for the reader tests. Usage: make_drawings.py OUTPUT_DIRECTORY"""
import sys

import ezdxf


def fill(doc):
    doc.layers.add("WALLS", color=3, linetype="DASHED")
    doc.layers.add("ROADS", color=5)
    msp = doc.modelspace()
    blk = doc.blocks.new(name="ARROW", base_point=(1, 2, 0))
    blk.add_line((0, 0), (1, 0))
    blk.add_circle((0, 0), 0.5)
    blk.add_attdef("TAG", (0, 0), dxfattribs={"prompt": "Value?"})

    msp.add_line((0, 0), (10, 5), dxfattribs={"layer": "WALLS"})
    msp.add_circle((5, 5), 2, dxfattribs={"color": 1})
    msp.add_arc((0, 0), 3, 10, 80)
    msp.add_point((-4, 7))
    msp.add_solid([(0, 0), (1, 0), (0, 1), (1, 1)])
    msp.add_trace([(0, 0), (1, 0), (0, 1), (1, 1)])
    msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 1), (0, 1, 1)])
    msp.add_text("Hello", dxfattribs={"insert": (2, 3), "height": 0.5, "rotation": 15})
    poly = msp.add_polyline2d([(0, 0), (4, 0), (4, 4)], dxfattribs={"default_start_width": 0.25})
    poly.close(True)
    ref = msp.add_blockref("ARROW", (20, 20), dxfattribs={"xscale": 2})
    ref.add_attrib("TAG", "42", (20, 20))
    if doc.dxfversion > "AC1009":
        msp.add_lwpolyline([(0, 0), (6, 0), (6, 3), (0, 3)], close=True, dxfattribs={"const_width": 0.5})
        mtext = msp.add_mtext("Line\\Pwith \\U+00B0 degree", dxfattribs={"char_height": 0.3})
        mtext.set_location((30, 40), rotation=90)
        msp.add_ellipse((0, 0), major_axis=(2, 0), ratio=0.5)
        msp.add_spline([(0, 0), (1, 2), (3, 1), (4, 4), (6, 0)])
        hatch = msp.add_hatch(color=2)
        hatch.paths.add_polyline_path([(0, 0), (1, 0), (1, 1)], is_closed=True)
    msp.add_line((100, -50), (101, -51))


def main():
    out = sys.argv[1]
    for version, name in (("R12", "r12.dxf"), ("R2000", "r2000.dxf")):
        doc = ezdxf.new(version)
        fill(doc)
        doc.saveas(f"{out}/{name}")


if __name__ == "__main__":
    main()
