/*
 * Exercises folder handling through the public calls: adding, renaming, moving, removing and
 * naming the path of folders, each test in a fresh data folder and database from CoreTest. Most
 * tests take a Rows() snapshot before the calls that must be refused and compare it afterwards, so
 * a refusal has to leave every row as it was. A trigger put straight into the database file makes
 * one delete fail partway through a removal, which shows that the whole removal runs in one
 * transaction.
 */
#include "core/sorvane.hpp"
#include "fixture.hpp"

namespace sorvane {
namespace {

using Names = std::vector<std::string>;

// Adds nothing to CoreTest. It only gives these tests their own suite name, while each still gets
// its own data folder and default database.
class FolderTest : public CoreTest {};

TEST_F(FolderTest, AddFolderAndItsRefusals) {
  Book top = Must(AddFolder("Top"));
  // The parent is given by ID. The returned Book fills ParentName from that parent's name, as
  // checked two lines down.
  Book inner = Must(AddFolder("Inner", DefaultAddFolderOptions().WithParentID(top.ID)));
  EXPECT_TRUE(inner.IsFolder);
  EXPECT_EQ(inner.ParentID, top.ID);
  EXPECT_EQ(inner.ParentName, "Top");
  // A folder has no URL, so the optional stays empty.
  EXPECT_FALSE(inner.URL);
  Book bookmark = Must(AddBook("https://example.com"));
  // The bookmark is added after the folder at the same top level, so it must get the larger key.
  EXPECT_GT(bookmark.Order, top.Order) << "bookmarks and folders share one order";

  // Everything below must be refused, so the rows afterwards must match this snapshot exactly.
  const std::string before = Rows();
  // The full message shows how errors are wrapped: the transaction layer and then the validation
  // step each add their own prefix to "name too short".
  EXPECT_EQ(MustFail(AddFolder("")).Message(),
            "error while querying with a transaction: name validation failed while adding folder: name too short");
  // A name of 2049 bytes is already over the limit and is reported as ErrNameTooLong, not as a
  // short name.
  EXPECT_TRUE(MustFail(AddFolder(std::string(2049, 'n'))).Is(ErrNameTooLong));
  // Only a folder can be a parent. A bookmark's ID fails the lookup the same way an unknown ID
  // would.
  EXPECT_TRUE(MustFail(AddFolder("x", DefaultAddFolderOptions().WithParentID(bookmark.ID))).Is(ErrFolderNotFound));
  EXPECT_EQ(Rows(), before);
}

TEST_F(FolderTest, UpdateFolderRenamesMovesAndRefuses) {
  Book a = Must(AddFolder("A"));
  Book b = Must(AddFolder("B"));
  Book child = Must(AddFolder("Child", DefaultAddFolderOptions().WithParentID(a.ID)));
  Book grandchild = Must(AddFolder("Grandchild", DefaultAddFolderOptions().WithParentID(child.ID)));
  // The tree is A > Child > Grandchild, with a bookmark also in Child, so moving Child has a
  // subtree to carry.
  Book bookmark = Must(AddBook("https://example.com", DefaultAddBookOptions().WithParentID(child.ID)));

  Book renamed = Must(UpdateFolder(child.ID, DefaultUpdateFolderOptions().WithName("Renamed")));
  EXPECT_EQ(renamed.Name, "Renamed");
  // A rename alone keeps the folder's place: its Order key is not recomputed.
  EXPECT_EQ(renamed.Order, child.Order);

  // WithoutParentID moves the folder to the top level, and its new key puts it after every
  // top-level entry, including B.
  Book moved = Must(UpdateFolder(child.ID, DefaultUpdateFolderOptions().WithoutParentID()));
  EXPECT_FALSE(moved.ParentID);
  EXPECT_GT(moved.Order, b.Order) << "to the end of the top level";
  EXPECT_EQ(Must(GetBook(bookmark.ID)).ParentID, child.ID) << "the subtree moves with it";

  // Child goes back under A so that the refusals below run against A > Renamed > Grandchild. The
  // snapshot is taken after this move.
  Must(UpdateFolder(child.ID, DefaultUpdateFolderOptions().WithParentID(a.ID)));
  const std::string before = Rows();
  EXPECT_EQ(MustFail(UpdateFolder(a.ID, DefaultUpdateFolderOptions().WithParentID(a.ID))).Message(),
            "error while querying with a transaction: parent ID validation failed while updating folder: folder "
            "cannot be moved into itself or its descendants");
  // Grandchild sits under A through Child, so this move would make a cycle and is refused just
  // like moving A into itself.
  EXPECT_TRUE(
      MustFail(UpdateFolder(a.ID, DefaultUpdateFolderOptions().WithParentID(grandchild.ID))).Is(ErrFolderIntoItself));
  // With no options set there is nothing to change, and that is reported as ErrNoUpdate rather
  // than as success.
  EXPECT_TRUE(MustFail(UpdateFolder(a.ID)).Is(ErrNoUpdate));
  // A bookmark's ID fails the folder check before the name is even looked at.
  EXPECT_EQ(MustFail(UpdateFolder(bookmark.ID, DefaultUpdateFolderOptions().WithName("x"))).Message(),
            "error while querying with a transaction: bookmark ID validation failed while updating folder: folder "
            "not found");
  EXPECT_EQ(Rows(), before);
  // The names run from the top down and end with the entry's own name. "Renamed" shows that the
  // rename survived both moves.
  EXPECT_EQ(Must(GetParentNames(grandchild.ID)), (Names{"A", "Renamed", "Grandchild"}));
}

TEST_F(FolderTest, RemoveFolderTakesTheSubtreeAndItsOwnTags) {
  // keep shares the tag "shared" with a bookmark inside the subtree about to be removed.
  Book keep = Must(AddBook("https://keep.example", DefaultAddBookOptions().WithTags({"shared"})));
  Book top = Must(AddFolder("Top"));
  Book sub = Must(AddFolder("Sub", DefaultAddFolderOptions().WithParentID(top.ID)));
  Must(AddBook("https://one.example", DefaultAddBookOptions().WithParentID(sub.ID).WithTags({"shared", "gone"})));
  Must(AddBook("https://two.example", DefaultAddBookOptions().WithParentID(sub.ID).WithTags({"gone"})));

  // Removing Top also removes Sub and both bookmarks in it. "gone" was used only by those
  // bookmarks, so it disappears; "shared" stays because keep still uses it.
  Must(RemoveFolder(top.ID));
  auto left = Must(ListBooks());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].ID, keep.ID);
  EXPECT_EQ(Must(ListTags()), Names{"shared"});
  // RemoveFolder refuses a bookmark's ID instead of removing the bookmark.
  EXPECT_TRUE(MustFail(RemoveFolder(keep.ID)).Is(ErrFolderNotFound));
}

TEST_F(FolderTest, RemoveFolderFailingHalfWayRemovesNothing) {
  Book top = Must(AddFolder("Top"));
  Book sub = Must(AddFolder("Sub", DefaultAddFolderOptions().WithParentID(top.ID)));
  Must(AddBook("https://one.example", DefaultAddBookOptions().WithParentID(sub.ID).WithTags({"t"})));
  // The trigger below aborts only the delete of the row named Sub. That step comes after the
  // bookmark under Sub has already been deleted in the same transaction.
  Must(AddBook("https://two.example", DefaultAddBookOptions().WithParentID(top.ID)));
  // The subfolder goes after the bookmarks below it; refuse exactly that step.
  testing::ExecSQL(DBPath(),
                   "CREATE TRIGGER fail_sub BEFORE DELETE ON bookmarks WHEN OLD.name = 'Sub' "
                   "BEGIN SELECT RAISE(ABORT, 'delete refused'); END;");
  // The snapshot is taken after the trigger exists, so both sides of the comparison include it.
  const std::string before = Rows();

  // The rows still match the snapshot, so the bookmark deleted before the refused step was rolled
  // back together with it.
  EXPECT_EQ(MustFail(RemoveFolder(top.ID)).Message(),
            "error while executing with a transaction: error while removing folder: error while executing: delete "
            "refused");
  EXPECT_EQ(Rows(), before);
}

TEST_F(FolderTest, ParentNames) {
  Book outer = Must(AddFolder("Outer"));
  Book inner = Must(AddFolder("Inner", DefaultAddFolderOptions().WithParentID(outer.ID)));
  Book book = Must(AddBook("https://x.example", DefaultAddBookOptions().WithName("Leaf").WithParentID(inner.ID)));
  EXPECT_EQ(Must(GetParentNames(book.ID)), (Names{"Outer", "Inner", "Leaf"}));
  // A top-level folder has no ancestors, so the list holds only its own name.
  EXPECT_EQ(Must(GetParentNames(outer.ID)), Names{"Outer"});
  // An unknown ID fails inside the query transaction with a message that covers both bookmarks and
  // folders.
  EXPECT_EQ(MustFail(GetParentNames("nope")).Message(),
            "error while querying with a transaction: bookmark or folder not found");
}

}  // namespace
}  // namespace sorvane
