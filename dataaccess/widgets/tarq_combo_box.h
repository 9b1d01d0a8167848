#pragma once

#include <QComboBox>

#include "dataaccess/tarq_control.h"
#include "dataaccess/widgets/combo_items.h"
#include "dataaccess/widgets/tarq_edit.h"

namespace kestrine {

class TTarqRecordObj;

// The style of a drop-down box: always the editable drop-down.
enum TComboBoxStyle { csDropDown };

// A drop-down box bound to a field of a record; its list can come from a lister.
class TTarqComboBox : public QComboBox, public TTarqListControl {
    Q_OBJECT

  public:
    explicit TTarqComboBox(QWidget* parent = nullptr);

    TTarqControlKind Kind() const override { return TTarqControlKind::ComboBox; }
    TComboBoxStyle Style() const { return csDropDown; }
    bool Sorted() const override { return FSorted; }
    virtual void SetSorted(bool sorted);
    // The list index when the control was entered.
    int TarqTag() const { return FTarqTag; }
    void SetTarqTag(int tag) { FTarqTag = tag; }

    // The list with the objects attached to its items.
    TTarqStrings& Items() override { return FItems; }
    const TTarqStrings& Items() const { return FItems; }
    int ItemIndex() const override { return currentIndex(); }
    void SetItemIndex(int index) override { setCurrentIndex(index); }
    std::string Text() const { return currentText().toStdString(); }
    void SetText(const std::string& text);
    // Selects the first item equal to the text (letter case ignored) when nothing is selected.
    void SelectItemEqualToText();
    void CursorToEnd();

    virtual void GetList();
    virtual void GetMore();
    // The record of the selected item, or none.
    virtual std::shared_ptr<TTarqRecordObj> GetSelectedRecord() const;
    void SortResults() override;

    void AutoValidate() override;
    std::string ControlText() const override { return Text(); }
    void ShowLoadedText(const std::string& text) override;
    bool CanTakeFocus() const override;
    void TakeFocus() override;

  signals:
    void Entered();
    void Exited();
    void Changed();

  protected:
    std::string ValueToValidate() const override { return TarqCtrlExternal(); }
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The entering and leaving of the box, after and before the platform's part.
    virtual void DoEnter();
    virtual void DoExit();
    // The reaction to a change of text or selection.
    virtual void Change();
    bool Loading() const { return FLoading; }

  private:
    void TextOrIndexChanged();

    TComboItems FItems{*this};
    bool FSorted = false;
    int FTarqTag = -1;
    bool FLoading = false;
    TFocusTracker FFocus;
    int FSeenIndex = -2;
    QString FSeenText;
};

// A drop-down box that looks its entries up on the server.
class TTarqComboBoxLookUp : public TTarqComboBox {
    Q_OBJECT

  public:
    explicit TTarqComboBoxLookUp(QWidget* parent = nullptr);

    TTarqControlKind Kind() const override { return TTarqControlKind::LookUp; }
    const std::string& TarqFinderIndex() const { return FTarqFinderIndex; }
    void SetTarqFinderIndex(std::string value) { FTarqFinderIndex = std::move(value); }
    const std::string& TarqFinderNumber() const { return FTarqFinderNumber; }
    void SetTarqFinderNumber(std::string value) { FTarqFinderNumber = std::move(value); }
    // The internal value when the control was entered.
    const std::string& TarqTag() const { return FTarqTagX; }
    void SetTarqTag(std::string tag) { FTarqTagX = std::move(tag); }

    // Opens (false) or closes (true) the list; opening runs the drop-down behaviour.
    virtual void CloseList(bool close);
    // Looking up on the server is possible: a lister is linked.
    virtual bool AutoLookUp() const;
    virtual void ReSet();
    // The entry number of the selected item's record, or empty.
    virtual std::string GetX() const;
    bool DroppedDown() const;
    // The item that fetches the next part of the list.
    static constexpr const char* kMoreItem = " <<< More >>> ";

    void showPopup() override;

  signals:
    void DropDown();
    void Clicked();

  protected:
    void DoEnter() override;
    void DoExit() override;
    void Change() override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    void Click();
    // The lookups on the server, with a linked lister.
    void DropDownLookUp();
    void ExitLookUp();
    void MoreClicked(int index);
    void KeyUpLookUp(int key);
    bool IsItem(const std::string& text) const { return Items().IndexOf(text) >= 0; }
    void AddMoreItem();
    // modified := the entry number differs from the one when entered.
    void MarkModifiedBySelection();

    std::string FTarqFinderIndex;
    std::string FTarqFinderNumber = "*";
    std::string FTarqTagX;
};

}  // namespace kestrine
