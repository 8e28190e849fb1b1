// The walk limits at their real values, on one generated tree of 400,001
// empty files shared by the listing and the scan (one test, so the tree is
// made once).
#include <gtest/gtest.h>

#include "services/scanner/listing.h"
#include "services/scanner/scan.h"
#include "support/temp_dir.h"
#include "tree_maker.h"

namespace qv {
namespace {

TEST(LargeTree, ListingAndScanStopAtTheirFileLimits) {
  test::TempDir dir;
  test::make_empty_files(dir.path(), 400001, ".txt", 5000);

  ProjectFileList list = list_project_files_walk(dir.path().string(), {});
  EXPECT_EQ(list.file_count, 400001u);
  EXPECT_EQ(list.files.size(), 50000u);
  EXPECT_TRUE(list.truncated);
  EXPECT_EQ(list.warning.value(),
            "目录过大，列表在遍历 400000 个文件后停止。请打开更小的子目录或配置排除路径。");

  ProjectScanResult s = scan_project(dir.path().string(), {});
  EXPECT_EQ(s.file_count, 250000u);
  EXPECT_EQ(s.source_files.size(), 25000u);
  EXPECT_TRUE(s.source_files_truncated);
  EXPECT_EQ(
      s.scan_warning.value(),
      "仓库文件过多，扫描在 250000 个文件处停止。建议在项目根添加排除目录或使用更小的源码子目录。");
}

}  // namespace
}  // namespace qv
