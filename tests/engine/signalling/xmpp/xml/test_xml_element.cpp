/*
 * Exercises qualified names and the element trees built from them. The QName tests check
 * splitting, ordering and the sharing of records between handles, also with many threads at work.
 * The XmlElement tests edit attribute and child lists and then look at links or printed text,
 * which shows whether the first and last pointers survived each edit. A parent owns the children
 * added to it, so the raw pointers kept by the tests are only borrowed. The last test moves whole
 * trees between threads to check how nodes are freed and reused.
 */
#include "engine/signalling/xmpp/xml/xml_element.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/signalling/xmpp/xml/xmpp_constants.h"

using namespace xmpp;

// Everything before the last colon is the namespace, so "a:b:c" gives "a:b" and "c". Merged() must
// return the input, which means no colon is written when the namespace is empty.
TEST(QName, MergedFormsSplitAtTheLastColon) {
  struct Case {
    const char* merged;
    const char* ns;
    const char* local;
  } cases[] = {
      {"a:b:c", "a:b", "c"},
      {"local", "", "local"},
      {"jabber:client:iq", "jabber:client", "iq"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    QName name{std::string(c.merged)};
    EXPECT_EQ(c.ns, name.NamespaceName()) << c.merged;
    EXPECT_EQ(c.local, name.LocalPart()) << c.merged;
    EXPECT_EQ(c.merged, name.Merged()) << c.merged;
  }
  EXPECT_EQ(QN_EMPTY, QName(std::string("")));
  EXPECT_TRUE(QName(std::string("")).SharesRecordWith(QN_EMPTY));
}

TEST(QName, LookupOfAConstantSharesItsRecordOthersCompareByText) {
  QName iq("jabber:client", "iq");
  EXPECT_TRUE(iq.SharesRecordWith(QN_IQ));
  EXPECT_EQ(iq, QN_IQ);
  EXPECT_EQ(0, iq.Compare(QN_IQ));

  // Neither text was registered, so each construction makes its own record. Equality therefore
  // cannot rest on the record alone and has to fall back on the text.
  QName a("urn:never:registered", "thing"), b("urn:never:registered", "thing");
  EXPECT_FALSE(a.SharesRecordWith(b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(0, a.Compare(b));
  // Local parts first, then namespaces; a prefix sorts first.
  EXPECT_LT(QName("z", "ab").Compare(QName("a", "abc")), 0);
  // The local parts are equal here, so the namespaces decide.
  EXPECT_GT(QName("b", "x").Compare(QName("a", "x")), 0);
  EXPECT_EQ("improper-addressing", QN_XSTREAM_IMPROPER_ADDRESSIING.LocalPart());
}

TEST(QName, CopiesOutliveTheOriginal) {
  QName* original = new QName("urn:tmp", "n");
  QName copy(*original);
  QName assigned;
  assigned = copy;
  // The copy and the assigned handle still refer to the name, so dropping the first handle must
  // not free its text.
  delete original;
  EXPECT_EQ("urn:tmp:n", copy.Merged());
  EXPECT_EQ(copy, assigned);
}

// Handles made, copied, assigned and dropped on many threads at once, while
// other threads register new names: constants keep sharing their records,
// other names keep their text, and heap records are freed exactly once
// (the sanitizer builds check the last part).
TEST(QName, HandlesAreSafeAcrossThreads) {
  const int kThreads = 8, kRounds = 2000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t. Mismatches are
    // only counted here and asserted once after the join.
    threads.emplace_back([t, &wrong] {
      QName shared("urn:shared:heap", "x");
      for (int i = 0; i < kRounds; ++i) {
        QName iq("jabber:client", "iq");
        if (!iq.SharesRecordWith(QN_IQ)) ++wrong;
        QName copy(shared);
        QName assigned;
        assigned = copy;
        // Replaces a handle to an unregistered name with one to a constant. That drops one
        // reference to the old record while copy and shared still hold theirs, and the next line
        // checks that its text survived.
        assigned = iq;
        if (assigned != QN_IQ || copy.LocalPart() != "x") ++wrong;
        // Only 20 local parts exist, n0 to n19, so over 2000 rounds each comes up 100 times and
        // most registrations meet a name that is already there.
        std::string local = "n" + std::to_string(i % 20);
        // Odd threads register names and even ones build unregistered names, so both kinds of
        // record are created and dropped at the same time.
        if (t % 2) {
          // Registered names: found again by lookups on any thread.
          QName added(true, "urn:threads:" + std::to_string(t), local);
          QName found("urn:threads:" + std::to_string(t), local);
          if (found != added || found.LocalPart() != local) ++wrong;
        } else {
          QName heap("urn:never:" + std::to_string(t), local);
          QName again(heap);
          if (again.Merged() != "urn:never:" + std::to_string(t) + ":" + local) ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, wrong.load());
  // A name registered on one thread is shared by a lookup on this one.
  QName found("urn:threads:1", "n7");
  // Thread 1 is odd and reached i = 7, so this name was registered above. Registering it once more
  // must return the existing record.
  EXPECT_TRUE(found.SharesRecordWith(QName(true, "urn:threads:1", "n7")));
}

TEST(XmlElement, AttributesKeepOrderAndFirstOccurrenceWins) {
  QName a("", "a"), b("", "b");
  XmlElement e(QN_IQ);
  e.AddAttr(a, "1");
  e.AddAttr(b, "");
  e.AddAttr(a, "2");
  EXPECT_EQ("1", e.Attr(a));
  EXPECT_EQ("", e.Attr(b));
  EXPECT_TRUE(e.HasAttr(b));
  EXPECT_FALSE(e.HasAttr(QN_ID));
  // A missing attribute and an empty one both read as an empty string; only HasAttr tells them
  // apart.
  EXPECT_EQ("", e.Attr(QN_ID));
  // Overwrites the first "a" in place, leaving the list as a=first, b="", a=2.
  e.SetAttr(a, "first");
  EXPECT_EQ("first", e.FirstAttr()->Value());
  EXPECT_EQ("2", e.FirstAttr()->NextAttr()->NextAttr()->Value());
  e.ClearAttr(a);  // removes the first "a" only
  EXPECT_EQ("2", e.Attr(a));
  // The remaining "a" is the last attribute, so removing it has to move the end of the list back
  // to "b" before the next append.
  e.ClearAttr(a);
  e.AddAttr(QN_ID, "x");  // the last pointer stayed right
  // The namespace not in scope gets a prefix declared after the attributes.
  EXPECT_EQ("<cli:iq b=\"\" id=\"x\" xmlns:cli=\"jabber:client\"/>", e.Str());
}

TEST(XmlElement, TextMergingAndBodyText) {
  XmlElement e(QN_BODY);
  e.AddText("");
  EXPECT_EQ(nullptr, e.FirstChild());
  e.AddText("ab");
  // Text added right after text joins the existing node, which is why the first child has no
  // sibling below.
  e.AddText("cd");
  EXPECT_EQ("abcd", e.BodyText());
  EXPECT_EQ(nullptr, e.FirstChild()->NextChild());
  e.AddElement(new XmlElement(QN_SUBJECT));
  e.AddText("ef");
  EXPECT_EQ("", e.BodyText());  // text, element, text
  int n = 0;
  for (XmlChild* c = e.FirstChild(); c; c = c->NextChild()) ++n;
  EXPECT_EQ(3, n);
  e.SetBodyText("");
  EXPECT_EQ(nullptr, e.FirstChild());  // elements went too
  e.SetBodyText("x");
  e.SetBodyText("y");
  EXPECT_EQ("y", e.BodyText());
  // Parsed text follows the same rules: zero bytes add no child, and "z" joins the "y" already
  // there.
  e.AddParsedText("", 0);
  e.AddParsedText("z", 1);
  EXPECT_EQ("yz", e.BodyText());
}

TEST(XmlElement, ChildLookupInsertRemoveAndClear) {
  XmlElement root(QN_MESSAGE);
  // The body and sub pointers are borrowed from the tree. After the QN_BODY children are cleared,
  // body must not be used again.
  auto* body = new XmlElement(QN_BODY);
  root.AddElement(body);
  root.AddText("t");
  auto* sub = new XmlElement(QN_SUBJECT);
  root.AddElement(sub);
  root.AddElement(new XmlElement(QN_BODY));
  EXPECT_EQ(body, root.FirstElement());
  EXPECT_EQ(sub, body->NextElement());
  EXPECT_EQ(root.FirstNamed(QN_BODY)->NextNamed(QN_BODY), sub->NextElement());
  EXPECT_EQ(QN_BODY, root.FirstElementName());
  EXPECT_EQ(body, root.FirstWithNamespace("jabber:client"));
  // The text node "t" lies between the two elements; walks over elements step across it.
  EXPECT_EQ(sub, body->NextWithNamespace("jabber:client"));
  EXPECT_EQ(sub, root.FindOrAddNamedChild(QN_SUBJECT));
  XmlElement* thread = root.FindOrAddNamedChild(QN_THREAD);
  // The new child went to the end: after sub come the second body and then thread.
  EXPECT_EQ(thread, sub->NextElement()->NextElement());

  root.ClearNamedChildren(QN_BODY);
  EXPECT_EQ(sub, root.FirstElement());
  // A null predecessor means the front of the list. The children are now status, "t", sub, thread.
  root.InsertChildAfter(nullptr, new XmlElement(QN_STATUS));
  EXPECT_EQ(QN_STATUS, root.FirstElementName());
  // Inserting after the last child must also move the end of the list. Otherwise the append on the
  // next line would not land behind show.
  root.InsertChildAfter(thread, new XmlElement(QN_SHOW));  // new last child
  root.AddElement(new XmlElement(QN_PRIORITY));
  EXPECT_EQ(QN_PRIORITY, thread->NextElement()->NextElement()->ElementName());
  root.RemoveChildAfter(nullptr);
  EXPECT_EQ("t", root.FirstChild()->AsText()->Content());
  root.ClearChildren();
  EXPECT_EQ(nullptr, root.FirstChild());
  // Appending after a full clear shows that the end of the list was reset along with its start.
  root.AddText("again");
  EXPECT_EQ("again", root.BodyText());
}

TEST(XmlElement, DepthBuildersFillNestedElements) {
  // The true argument declares the element's own namespace as the default one, so the printed tags
  // need no prefix.
  XmlElement iq(QN_IQ, true);
  iq.AddElement(new XmlElement(QN_ROSTER_QUERY, true));
  // The depth says how many times to step down to the last child before adding. Depth 1 reaches
  // query, 2 reaches item and 3 reaches group, so the order of these calls shapes the tree.
  iq.AddElement(new XmlElement(QN_ROSTER_ITEM), 1);
  iq.AddAttr(QN_JID, "bob@example.com", 2);
  iq.AddElement(new XmlElement(QN_ROSTER_GROUP), 2);
  iq.AddText("Friends", 3);
  EXPECT_EQ("<iq xmlns=\"jabber:client\"><query xmlns=\"jabber:iq:roster\"><item jid=\"bob@example.com\"><group>Friends</group></item></query></iq>",
            iq.Str());
}

TEST(XmlElement, CopyIsDeepAndIndependent) {
  std::unique_ptr<XmlElement> original(XmlElement::ForStr("<a xmlns='urn:x' k='v'>t<b><c>u</c></b></a>"));
  ASSERT_TRUE(original);
  XmlElement copy(*original);
  EXPECT_EQ(original->Str(), copy.Str());
  EXPECT_EQ(nullptr, copy.NextChild());
  // Edits the copy two levels down and at its root. The original must still print its old text,
  // which fails if any of these nodes is shared.
  copy.FirstElement()->FirstElement()->SetBodyText("changed");
  copy.SetAttr(QName("", "k"), "w");
  EXPECT_EQ("<a xmlns=\"urn:x\" k=\"v\">t<b><c>u</c></b></a>", original->Str());
}

// Trees built on one thread and deleted on another, in bursts larger than a
// thread keeps for reuse, and after the building thread has ended: every node
// is freed once and reused nodes come back clean.
TEST(XmlElementNodes, TreesCrossThreadsAndOutliveTheirThread) {
  // Each child brings an element, an attribute and a text node, so build(3000) allocates 9001
  // nodes with the root.
  auto build = [](int n) {
    auto* root = new xmpp::XmlElement(xmpp::QName("jabber:client", "iq"));
    for (int i = 0; i < n; ++i) {
      auto* child = new xmpp::XmlElement(xmpp::QName("jabber:client", "item"));
      child->AddAttr(xmpp::QName("", "n"), std::to_string(i));
      child->AddText("t" + std::to_string(i));
      root->AddElement(child);
    }
    return root;
  };
  xmpp::XmlElement* made = nullptr;
  std::thread maker([&] { made = build(3000); });
  maker.join();  // the maker's own lists are gone now
  int seen = 0;
  for (const xmpp::XmlElement* e = made->FirstElement(); e; e = e->NextElement(), ++seen)
    ASSERT_EQ(e->Attr(xmpp::QName("", "n")), std::to_string(seen));
  EXPECT_EQ(seen, 3000);
  delete made;

  std::vector<xmpp::XmlElement*> trees;
  std::thread other([&] {
    for (int k = 0; k < 4; ++k) trees.push_back(build(500));
  });
  other.join();
  // The vector needs no lock: joining the building thread first makes its writes visible to this
  // one.
  std::thread freer([&] {
    for (xmpp::XmlElement* t : trees) delete t;
  });
  freer.join();
  // This thread deleted the large tree above and each round deletes its own, so later trees can be
  // made of reused nodes. A stale attribute, text or link would show in the checks.
  for (int k = 0; k < 3; ++k) {
    std::unique_ptr<xmpp::XmlElement> again(build(2000));
    EXPECT_NE(again->Str().find("<cli:item n=\"1999\">t1999</cli:item>"), std::string::npos);
    EXPECT_EQ(again->FirstElement()->Attr(xmpp::QName("", "n")), "0");
  }
}
