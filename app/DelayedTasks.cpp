/*
 * Keeps each task in a map under the id that addTimer returned, so that onTimer can find it again.
 */
#include "app/DelayedTasks.h"

#include "ui/Application.h"

DelayedTasks::DelayedTasks(os::Application& application)
    : m_application(application)
{
}

DelayedTasks::~DelayedTasks()
{
    cancelAll();
}

void DelayedTasks::runLater(uint32_t milliseconds, std::function<void()> task)
{
    const int32_t id = m_application.addTimer(milliseconds, this);
    m_tasks[id] = std::move(task);
}

void DelayedTasks::cancelAll()
{
    for (auto& [id, task] : m_tasks) {
        // The id in a map entry is const, so removeTimer gets a copy.
        int32_t timer = id;
        m_application.removeTimer(timer);
    }
    m_tasks.clear();
}

void DelayedTasks::onTimer(int32_t timerId)
{
    auto found = m_tasks.find(timerId);
    if (found == m_tasks.end())
        return;
    // A delayed task runs once.
    std::function<void()> task = std::move(found->second);
    // Entry and timer are gone before the task runs, so the task may itself call runLater or
    // cancelAll.
    m_tasks.erase(found);
    int32_t timer = timerId;
    m_application.removeTimer(timer);
    task();
}
