#include "plots/graph2d_tools_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace dravone::gui {

Graph2DToolsPanel::Graph2DToolsPanel(Graph2DToolsHost &host, QWidget *parent)
    : QTabWidget(parent), host_(host) {
  addTab(buildMasksTab(), "Masks");
  addTab(buildProj3DTab(), "Proj3D");
  addTab(buildSumsTab(), "Sums");
  addTab(buildTestsTab(), "Tests");
}

bool Graph2DToolsPanel::useGraphicalCursors() const { return useCursors_->isChecked(); }
void Graph2DToolsPanel::setMaskParams(double, double, double, double) {}
void Graph2DToolsPanel::setMask() {}
void Graph2DToolsPanel::projectVolume() {}
void Graph2DToolsPanel::selectSlice(int) {}
void Graph2DToolsPanel::chooseVolume(const QString &) {}
void Graph2DToolsPanel::circularSumAround(bool) {}
QPushButton *Graph2DToolsPanel::button(const QString &) const { return nullptr; }
void Graph2DToolsPanel::extractSelection() {}
void Graph2DToolsPanel::rotateMap() {}
void Graph2DToolsPanel::circularSum() {}
void Graph2DToolsPanel::divideByMonitor() {}
void Graph2DToolsPanel::delete2D() {}
void Graph2DToolsPanel::delete3D() {}
void Graph2DToolsPanel::read4Columns() {}

QWidget *Graph2DToolsPanel::buildMasksTab() {
  auto *w = new QWidget;
  useCursors_ = new QCheckBox("use graphical cursors", w);
  useCursors_->setChecked(true);
  return w;
}
QWidget *Graph2DToolsPanel::buildProj3DTab() { return new QWidget; }
QWidget *Graph2DToolsPanel::buildSumsTab() { return new QWidget; }
QWidget *Graph2DToolsPanel::buildTestsTab() { return new QWidget; }
void Graph2DToolsPanel::relabelParams() {}
void Graph2DToolsPanel::enableParams() {}
void Graph2DToolsPanel::rebuildVolumeList() {}
void Graph2DToolsPanel::volumeChanged() {}

} // namespace dravone::gui
