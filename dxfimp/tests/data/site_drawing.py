# Writes site.dxf into the directory given: a site plan in metres as a drawing program leaves it,
# with a line, a circle, an arc, a closed lightweight polyline with a bulge, an ellipse, an open
# cubic spline of four control points, a text, a block with an insert, and a line on a frozen layer.
import math
import sys

import ezdxf

doc = ezdxf.new("R2000")
doc.header["$INSUNITS"] = 6
doc.layers.add("Road", color=3)
doc.layers.add("Frozen", color=1).freeze()
msp = doc.modelspace()
msp.add_line((0, 0, 0), (100, 0, 2), dxfattribs={"layer": "Road"})
msp.add_circle((50, 50, 1), 20, dxfattribs={"layer": "Road"})
msp.add_arc((0, 0, 0), 30, 350, 10, dxfattribs={"layer": "Road"})
msp.add_lwpolyline([(0, 0, 0.5), (20, 0, 0), (20, 20, 0), (0, 20, 0)], format="xyb", close=True,
                   dxfattribs={"layer": "Road"})
msp.add_ellipse((200, 0, 0), major_axis=(40, 0, 0), ratio=0.5, start_param=0, end_param=2 * math.pi)
msp.add_open_spline([(0, 100, 0), (30, 120, 0), (60, 100, 0), (90, 130, 0)], degree=3)
msp.add_text("Main Street", dxfattribs={"height": 3, "layer": "Road"}).set_placement((10, 5))
block = doc.blocks.new(name="TREE")
block.add_circle((0, 0), 2)
msp.add_blockref("TREE", (60, 60))
msp.add_line((0, 0), (1, 1), dxfattribs={"layer": "Frozen"})
doc.saveas(sys.argv[1] + "/site.dxf")
