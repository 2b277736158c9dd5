#!/usr/bin/env python3
"""Writes the hostile document files of hostile/: each one must load as a failure without a crash
and without writing anything outside the unpack folder. Needs the zstd command for the images."""
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "hostile")


def entry(name, data):
    raw = name.encode() if isinstance(name, str) else name
    return b"FILE" + struct.pack("<i", len(raw)) + raw + struct.pack("<i", len(data)) + data


def cbiz(width, height, tag=b"RGBA8XXXXXXX", pixels=None):
    if pixels is None:
        pixels = bytes((x * 37) & 255 for x in range(width * height * 4))
    raw = tag + struct.pack("<ii", width, height) + pixels
    return subprocess.run(["zstd", "-5", "-q", "-c", "--stream-size=%d" % len(raw)], input=raw, stdout=subprocess.PIPE, check=True).stdout


DIMS = '<dimensions width="8" height="8" pixwidth="4" pixheight="4"/>'


def doc(body, head=DIMS, version="5"):
    return ('<document version="%s">%s%s</document>' % (version, head, body)).encode()


def bitmap_layer(file_name, extra=""):
    return '<layer name="A" path="0" type="bitmap" file="%s"%s/>' % (file_name, extra)


GOOD_IMAGE = cbiz(8, 8)
cases = {}
cases["empty.tgf"] = b""
cases["not_an_archive.tgf"] = b"PK\x03\x04 this is no folder archive"
cases["no_document_xml.tgf"] = entry("image_0.cbiz", GOOD_IMAGE)
cases["no_document_element.tgf"] = entry("Document.xml", b"<documents version=\"5\"/>")
full = entry("image_0.cbiz", GOOD_IMAGE) + entry("Document.xml", doc(bitmap_layer("image_0.cbiz")))
cases["truncated_in_image.tgf"] = full[:40]
cases["truncated_in_xml.tgf"] = full[: len(full) - 30]
cases["negative_length.tgf"] = b"FILE" + struct.pack("<i", -5) + b"abc"
cases["huge_length.tgf"] = b"FILE" + struct.pack("<i", 12) + b"Document.xml" + struct.pack("<i", 0x7FFFFFF0) + b"<d"
cases["entry_parent.tgf"] = entry("../escape.txt", b"x") + entry("Document.xml", doc(""))
cases["entry_absolute.tgf"] = entry("/tmp/tg_hostile_escape.txt", b"x") + entry("Document.xml", doc(""))
cases["entry_nested.tgf"] = entry("sub/escape.txt", b"x") + entry("Document.xml", doc(""))
# A nested archive unpacks into its entry name less ".twa"; "...twa" would name the parent folder.
cases["nested_parent.tgf"] = entry("...twa", entry("escape.txt", b"x")) + entry("Document.xml", doc(""))
cases["nested_parent_chain.tgf"] = entry("...twa", entry("...twa", entry("escape.txt", b"x"))) + entry(
    "Document.xml", doc(""))
cases["nested_overwrite.tgf"] = entry("...twa", entry("victim.txt", b"overwritten")) + entry("Document.xml", doc(""))
cases["image_name_parent.tgf"] = entry("Document.xml", doc(bitmap_layer("../image_0.cbiz")))
cases["image_name_absolute.tgf"] = entry("Document.xml", doc(bitmap_layer("/etc/passwd")))
cases["image_name_folder.tgf"] = entry("Document.xml", doc(bitmap_layer(".")))
cases["image_missing.tgf"] = entry("Document.xml", doc(bitmap_layer("image_7.cbiz") + bitmap_layer("image_8.cbiz")))
cases["image_garbage.tgf"] = entry("image_0.cbiz", b"\x28\xb5\x2f\xfd garbage") + entry(
    "Document.xml", doc(bitmap_layer("image_0.cbiz")))
cases["image_truncated.tgf"] = entry("image_0.cbiz", GOOD_IMAGE[: len(GOOD_IMAGE) // 2]) + entry(
    "Document.xml", doc(bitmap_layer("image_0.cbiz")))
cases["image_absurd_size.tgf"] = entry("image_0.cbiz", cbiz(1 << 20, 1 << 20, pixels=b"")) + entry(
    "Document.xml", doc(bitmap_layer("image_0.cbiz")))
cases["frame_image_missing.tgf"] = entry("image_0.cbiz", GOOD_IMAGE) + entry(
    "Document.xml",
    doc('<layer name="A" path="0" type="bitmap" file="image_0.cbiz"><keyframes><frame index="0"/>'
        '<frame index="1" keyimage="1" imagefile="image_1.cbiz"/></keyframes></layer>'
        '<layer name="B" path="1" type="vector"/>'))
cases["size_huge.tgf"] = entry("Document.xml", doc("", head='<dimensions width="1000000000" height="8" pixwidth="4" pixheight="4"/>'))
cases["size_infinite.tgf"] = entry("Document.xml", doc("", head='<dimensions width="inf" height="8" pixwidth="4" pixheight="4"/>'))
cases["size_nan.tgf"] = entry("Document.xml", doc("", head='<dimensions width="nan" height="8" pixwidth="4" pixheight="4"/>'))
cases["size_too_many_pixels.tgf"] = entry("Document.xml", doc("", head='<dimensions width="30000" height="30000" pixwidth="4" pixheight="4"/>'))
cases["blendmode_out_of_range.tgf"] = entry("Document.xml", doc('<layer name="A" type="vector" blendmode="99"/>'))
cases["unknown_layer_type.tgf"] = entry("Document.xml", doc('<layer name="A" type="sound"/><layer name="B" type="vector"/>'))
cases["path_too_deep.tgf"] = entry("Document.xml", doc('<layer name="A" type="vector" path="%s"/>' % " ".join(["0"] * 200)))
# A whole document followed by a record cut inside its tag: the archive is damaged.
cases["cut_in_last_tag.tgf"] = b"".join(entry("filler_%d.txt" % i, b"data") for i in range(252)) + full + b"FIL"
nest = "<a>" * 2000 + "</a>" * 2000
cases["xml_too_deep.tgf"] = entry("Document.xml", ('<document version="5">%s%s</document>' % (DIMS, nest)).encode())

os.makedirs(OUT, exist_ok=True)
for name, data in sorted(cases.items()):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
print(len(cases), "files")
