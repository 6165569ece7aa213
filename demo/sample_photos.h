#pragma once
// The files of the sample store's PC: the customer photo folders (tiny but
// valid JPEGs, in the layout the scanner reads), the photo server's index
// with two old backups, and what a disk cleanup finds on such a PC.

#include "core/error.h"
#include "demo/demo_folder.h"

namespace velmora::demo {

// The originals and selections roots:
// - ET240105001 (round 内景棚): photos 0001-0006, 0006 without its small
//   image; its selections are in the legacy store;
// - ET240106002 (round 海边): photos 0001-0004, and 0002 and 0003 in the
//   selections root (the legacy store holds no selection for it);
// - ET231220005 (round 森系花园): photos 0001-0003;
// - ET230915099: a folder of an order neither store knows.
core::Status writePhotoFolders(const DemoFolder& folder);

// An empty "photos.json" with two old backups beside it, a leftover
// "photos.json.tmp", two photo-server update leftovers, files in both user
// temporary folders and one file in the recycle bin.
core::Status writeServerAndLeftovers(const DemoFolder& folder);

}  // namespace velmora::demo
