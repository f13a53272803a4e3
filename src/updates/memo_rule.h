// Which files make up a table's file set in table file operations.
#pragma once

namespace morv {

enum class MemoRule {
  NoMemo,         // .dbf and .mdx; a .dbt is never touched
  MemoRequired,   // .dbf, .dbt and .mdx, the .dbt like the others
  MemoIfPresent,  // .dbf and .mdx, plus the .dbt where the directory holds one
};

}  // namespace morv
