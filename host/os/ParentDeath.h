// ParentDeath: a child process that goes when its parent does.
#pragma once

namespace host {

// In a child: has the system kill it with SIGKILL when its parent ends, where the system can (on
// Linux). Elsewhere nothing: a parent that ends through its own end kills its children itself,
// and one that is killed leaves a child that ends when its work does.
void DieWithParent() noexcept;

}  // namespace host
